// The delegate protocols of the JY-connect session and of JY messaging: a delegate that implements nothing says so,
// so that a caller can test before it calls, and one that implements an operation is reached through the protocol.

#include "jyconnect/jy_api_interface.h"
#include "jyconnect/kestrel_oauth.h"
#include "tests/jyconnect/jyconnect_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Two stub delegates show what a caller sees of the session and messaging protocols. Silent
// overrides nothing and inherits both, so the tests bind it to a reference of one base first: both
// bases declare respondsTo and Operation, and the bare names would be ambiguous. LoginOnly answers
// for one operation and is reached through a KestrelOAuth session that is handed it at creation.
// The last test needs no delegate and pins the response codes.
class Silent : public KestrelSessionDelegate, public JYApiInterfaceDelegate {};

class LoginOnly : public KestrelSessionDelegate {
public:
    bool respondsTo(Operation operation) const override { return operation == Operation::kestrelDidNotLogin; }
    void kestrelDidNotLogin(bool cancelled) override { heard.push_back(cancelled ? "cancelled" : "failed"); }
    // An engaged false is an answer, distinct from the default's nullopt, so a caller must test
    // for a value before reading the bool.
    std::optional<bool> onKestrelReq(const std::shared_ptr<KestrelBaseReq>&) override { return false; }
    std::vector<std::string> heard;
};

}  // namespace

TEST(DelegateProtocols, SessionDelegateWithoutOperationsAnswersNothing) {
    Silent silent;
    KestrelSessionDelegate& session = silent;
    using Op = KestrelSessionDelegate::Operation;
    for (Op op : {Op::kestrelDidLogin, Op::kestrelDidNotLogin, Op::kestrelDidNotNetWork, Op::kestrelDidLogout,
                  Op::setUserHeadpicResponse, Op::kestrelOAuthDoCloseViewController}) {
        EXPECT_FALSE(session.respondsTo(op)) << int(op);
    }
    // These two have no entry in the list above; the empty optional itself says that nobody
    // answered.
    EXPECT_EQ(session.onKestrelReq(nullptr), std::nullopt);
    EXPECT_EQ(session.onKestrelResp(nullptr), std::nullopt);
    // The defaults may still be called and do nothing.
    session.kestrelDidLogin();
    session.kestrelDidNotLogin(true);
    session.kestrelDidNotNetWork();
    session.kestrelDidLogout();
    APIResponse response;
    response.retCode = APIResponse::kFailure;
    response.detailRetCode = APIResponse::kPictureTooLarge;
    session.setUserHeadpicResponse(&response);
    session.setUserHeadpicResponse(nullptr);
}

TEST(DelegateProtocols, MessagingDelegateWithoutOperationsAnswersNothing) {
    Silent silent;
    JYApiInterfaceDelegate& messaging = silent;
    using Op = JYApiInterfaceDelegate::Operation;
    for (Op op : {Op::onReq, Op::onResp, Op::isOnlineResponse}) EXPECT_FALSE(messaging.respondsTo(op)) << int(op);
    messaging.onReq(nullptr);
    messaging.onResp(nullptr);
    messaging.isOnlineResponse(platform::Dictionary{{"1", "YES"}});
}

TEST(DelegateProtocols, SessionReachesItsDelegateWhileItLives) {
    jytest::ScopedHome home;
    auto delegate = std::make_shared<LoginOnly>();
    auto session = KestrelOAuth::initWithAppId(KestrelOAuth::kAppId, delegate);
    // Fatal on null, because the next line dereferences the session.
    ASSERT_NE(session, nullptr);
    auto reached = session->delegate();
    ASSERT_EQ(reached, delegate);
    EXPECT_TRUE(reached->respondsTo(KestrelSessionDelegate::Operation::kestrelDidNotLogin));
    EXPECT_FALSE(reached->respondsTo(KestrelSessionDelegate::Operation::kestrelDidLogin));
    reached->kestrelDidNotLogin(true);
    reached->kestrelDidNotLogin(false);
    // Comparing the whole vector checks order and count too: true gives "cancelled", then false
    // gives "failed".
    EXPECT_EQ(delegate->heard, (std::vector<std::string>{"cancelled", "failed"}));
    EXPECT_EQ(reached->onKestrelReq(nullptr), std::optional<bool>(false));
    EXPECT_EQ(reached->onKestrelResp(nullptr), std::nullopt);

    // The session does not retain its delegate.
    reached.reset();
    // Both strong references must go: with either one left the object would live on and delegate()
    // would still return it.
    delegate.reset();
    EXPECT_EQ(session->delegate(), nullptr);
}

TEST(DelegateProtocols, ApiResponseCodes) {
    APIResponse fresh;
    EXPECT_EQ(fresh.retCode, 0);
    EXPECT_EQ(fresh.detailRetCode, 0);
    EXPECT_EQ(APIResponse::kFailure, 1);
    // 65536 needs 17 bits; cut to 16 it would become 0, the value of a fresh response.
    EXPECT_EQ(APIResponse::kPictureTooLarge, 65536);
}
