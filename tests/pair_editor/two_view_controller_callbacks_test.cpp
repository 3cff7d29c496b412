// The two-person editor's remaining callbacks: its answers as the delegate of its JY-connect session, of JY messaging
// and as the Natter forwarder, the lifecycle and rotation answers, and the array helper. The operations themselves are
// the editors' shared ones (their texts are checked with the single editor); here they are reached through the pair
// editor, the way its session and the platform reach them.

#include "editor/send_msg_to_natter_view_delegate.h"
#include "jyconnect/jy_api_interface.h"
#include "jyconnect/kestrel_oauth.h"
#include "platform/ui/alert_view.h"
#include "tests/pair_editor/pair_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pairtest {
namespace {

class SceneReceiver : public sendMsgToNatterViewDelegate {
public:
    void changeScene(int scene) override { scenes.push_back(scene); }
    void sendTextContent() override { ++texts; }
    std::vector<int> scenes;
    int texts = 0;
};

class PlazaRequest : public KestrelBaseReq {};

class PairCallbacksTest : public PairEditorTest {
protected:
    void SetUp() override {
        PairEditorTest::SetUp();
        platform::AlertView::reset();
    }
    void TearDown() override {
        platform::AlertView::reset();
        PairEditorTest::TearDown();
    }
};

TEST_F(PairCallbacksTest, SessionMessagingAndNatterAnswersComeFromThePairEditor) {
    ASSERT_TRUE(open(2));
    ASSERT_TRUE(editor->kestrelOAuth());
    EXPECT_EQ(editor->kestrelOAuth()->appId(), "101947263");
    auto session = editor->kestrelOAuth()->delegate();
    ASSERT_EQ(session.get(), static_cast<KestrelSessionDelegate*>(editor.get()));
    EXPECT_EQ(editor->permissions().size(), 22u);

    // A picture too large for the head-picture upload: the alert, with the editor as its delegate.
    APIResponse tooLarge;
    tooLarge.retCode = APIResponse::kFailure;
    tooLarge.detailRetCode = APIResponse::kPictureTooLarge;
    ASSERT_TRUE(session->respondsTo(KestrelSessionDelegate::Operation::setUserHeadpicResponse));
    session->setUserHeadpicResponse(&tooLarge);
    auto alerts = platform::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "操作失败");
    EXPECT_EQ(alerts[0]->delegate().get(), static_cast<platform::AlertViewDelegate*>(editor.get()));
    alerts[0]->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(window->rootViewController(), editor) << "only the save alert's answer matters";

    // Plaza messages are answered yes; a JY online report lists its numbers.
    EXPECT_EQ(editor->onKestrelReq(std::make_shared<PlazaRequest>()), std::optional<bool>(true));
    editor->isOnlineResponse(platform::Dictionary{{"10001", platform::Value("YES")}});
    alerts = platform::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->message(), "JY号码为:10001 的用户在线\n");

    // The Natter forwarders reach a receiver only when there is one.
    editor->onSelectTimelineScene();
    EXPECT_EQ(editor->scene(), 1);
    auto receiver = std::make_shared<SceneReceiver>();
    editor->setDelegate(receiver);
    editor->onSelectFavoriteScene();
    editor->sendTextContent();
    EXPECT_EQ(receiver->scenes, std::vector<int>{2});
    EXPECT_EQ(receiver->texts, 1);
    receiver.reset();
    editor->sendTextContent();  // the receiver is not retained
}

TEST_F(PairCallbacksTest, LifecycleAndRotationAnswers) {
    ASSERT_TRUE(open(0));
    EXPECT_TRUE(editor->isFirstResponder()) << "on screen the editor hears shakes";
    editor->mytextui()->setAlpha(1);
    editor->viewWillAppear(false);
    EXPECT_EQ(editor->mytextui()->alpha(), 0);

    using platform::InterfaceOrientation;
    const struct {
        InterfaceOrientation orientation;
        bool answer;
    } cases[] = {
        {InterfaceOrientation::Portrait, true},
        {InterfaceOrientation::PortraitUpsideDown, false},
        {InterfaceOrientation::LandscapeLeft, true},
        {InterfaceOrientation::LandscapeRight, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(editor->shouldAutorotateToInterfaceOrientation(c.orientation), c.answer) << int(c.orientation);
    }

    // Leaving the screen gives up first responder; a memory warning then drops the view and its observers.
    editor->viewWillDisappear(false);
    EXPECT_FALSE(editor->isFirstResponder());
    window->setRootViewController(chooser);
    runTurn();
    editor->didReceiveMemoryWarning();
    EXPECT_FALSE(editor->isViewLoaded());
}

TEST(ArrayWithInts, TakesOneToNinetyNineIntegers) {
    const int ints[100] = {7, -1, 2};
    const struct {
        int count;
        std::size_t size;
    } cases[] = {{1, 1}, {3, 3}, {99, 99}, {0, 0}, {-1, 0}, {100, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        const platform::Array numbers = pair_editor::arrayWithInts(ints, c.count);
        ASSERT_EQ(numbers.size(), c.size);
        if (c.size >= 2) {
            EXPECT_EQ(numbers[0], platform::Value(7));
            EXPECT_EQ(numbers[1], platform::Value(-1));
        }
    }
    EXPECT_TRUE(pair_editor::arrayWithInts(nullptr, 3).empty());
}

}  // namespace
}  // namespace pairtest
