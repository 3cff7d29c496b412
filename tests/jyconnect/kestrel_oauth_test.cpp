// The application's entry for incoming URLs: the handlers are asked in order until one takes the URL.

#include "jyconnect/kestrel_oauth.h"

#include "platform/core/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the order in which KestrelOAuth::HandleOpenURL asks its handlers, the answer it gives and
// the line it logs. The handlers are registered through static functions and so outlast a single
// test; the fixture therefore empties the list before and after each one. Without that, a handler
// left behind could take the next test's URL or write to a captured local that no longer exists.
class KestrelOAuthTest : public ::testing::Test {
protected:
    void SetUp() override { KestrelOAuth::removeOpenURLHandlers(); }
    void TearDown() override { KestrelOAuth::removeOpenURLHandlers(); }
};

TEST_F(KestrelOAuthTest, NoHandlerTakesTheUrl) {
    platform::LogCapture log;
    EXPECT_FALSE(KestrelOAuth::HandleOpenURL("kestrel101947263://x"));
    EXPECT_EQ(log.messages("jyconnect"), std::vector<std::string>{"HandleOpenURL kestrel101947263://x -> NO"});
}

TEST_F(KestrelOAuthTest, HandlersAreAskedInOrderUntilOneTakesIt) {
    std::vector<std::string> asked;
    // Wants both "plapp" and "msg" in the URL, while the next handler wants only "plapp". So
    // plapp/reply passes this one and is taken by sign-in.
    KestrelOAuth::addOpenURLHandler("plaza", [&asked](const std::string& url) {
        asked.push_back("plaza " + url);
        return url.find("plapp") != std::string::npos && url.find("msg") != std::string::npos;
    });
    KestrelOAuth::addOpenURLHandler("sign-in", [&asked](const std::string& url) {
        asked.push_back("sign-in " + url);
        return url.find("plapp") != std::string::npos;
    });
    KestrelOAuth::addOpenURLHandler("scripts", [&asked](const std::string& url) {
        asked.push_back("scripts " + url);
        return false;
    });
    // The natapp URL is refused by each real handler, so the search would get as far as this entry
    // if it had been kept.
    KestrelOAuth::addOpenURLHandler("none", nullptr);  // ignored

    platform::LogCapture log;
    EXPECT_TRUE(KestrelOAuth::HandleOpenURL("kestrel101947263://plapp/msg"));
    EXPECT_TRUE(KestrelOAuth::HandleOpenURL("kestrel101947263://plapp/reply"));
    EXPECT_FALSE(KestrelOAuth::HandleOpenURL("natapp://x"));
    // The three URLs cost one, two and three questions, six in all: a handler that takes the URL
    // ends the search, and the next URL starts again at the first handler.
    EXPECT_EQ(asked, (std::vector<std::string>{
                         "plaza kestrel101947263://plapp/msg", "plaza kestrel101947263://plapp/reply",
                         "sign-in kestrel101947263://plapp/reply", "plaza natapp://x", "sign-in natapp://x",
                         "scripts natapp://x"}));
    EXPECT_EQ(log.messages("jyconnect"),
              (std::vector<std::string>{"HandleOpenURL kestrel101947263://plapp/msg -> YES (plaza)",
                                        "HandleOpenURL kestrel101947263://plapp/reply -> YES (sign-in)",
                                        "HandleOpenURL natapp://x -> NO"}));
}

}  // namespace
