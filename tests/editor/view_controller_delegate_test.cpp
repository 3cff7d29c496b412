// The single-person editor as the delegate of its JY-connect session and of JY messaging, and its Natter scene choice
// and forwarders: the status texts, the alerts with their exact texts, the controllers it closes, and the answers a
// caller tests for before it calls.

#include "jyconnect/jy_api_interface.h"
#include "jyconnect/kestrel_oauth.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "tests/editor/editor_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace editortest;
using Strings = std::vector<std::string>;

namespace {

// Records what the Natter forwarders send it.
class NatterReceiver : public sendMsgToNatterViewDelegate {
public:
    // The scene number goes into the entry, so one comparison of the list checks both the order of
    // the calls and the argument.
    void changeScene(int scene) override { calls.push_back("changeScene " + std::to_string(scene)); }
    void sendTextContent() override { calls.push_back("sendTextContent"); }
    void sendLinkContent() override { calls.push_back("sendLinkContent"); }
    void sendMusicContent() override { calls.push_back("sendMusicContent"); }
    void sendVideoContent() override { calls.push_back("sendVideoContent"); }
    void sendAppContent() override { calls.push_back("sendAppContent"); }
    void sendNonGifContent() override { calls.push_back("sendNonGifContent"); }
    void sendGifContent() override { calls.push_back("sendGifContent"); }
    void sendFileContent() override { calls.push_back("sendFileContent"); }
    Strings calls;
};

// These three add nothing to their bases; they let the tests pass a message that is not null.
class PlazaRequest : public KestrelBaseReq {};
class PlazaResponse : public KestrelBaseResp {};
class JYResponse : public JYBaseResp {};

}  // namespace

// Starts each test with a man's editor on screen, no script calls logged, no alerts showing and
// two labels attached for the status texts. The fixture keeps the labels so that tests can read
// them after the editor has written to them.
class EditorDelegateTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        open(1);
        clearScripts();  // the page-load calls
        // Done after the editor is open, so that a test counts only the alerts it causes itself.
        platform::AlertView::reset();
        title = platform::Label::make(platform::Rect(0, 0, 200, 20));
        token = platform::Label::make(platform::Rect(0, 20, 200, 20));
        // Starts with a text, so that a test can tell a cleared label from one left alone.
        token->setText("token");
        editor->setLabelTitle(title);
        editor->setLabelAccessToken(token);
    }
    void TearDown() override {
        platform::AlertView::reset();
        EditorTest::TearDown();
    }
    // Only alerts still on screen are listed; one that has been closed drops out.
    std::vector<platform::AlertView::Ptr> alerts() const { return platform::AlertView::visibleAlerts(); }

    std::shared_ptr<platform::Label> title;
    std::shared_ptr<platform::Label> token;
};

TEST_F(EditorDelegateTest, SessionIsMadeWithTheAppIdAndTheEditorAsDelegate) {
    ASSERT_NE(editor->kestrelOAuth(), nullptr);
    EXPECT_EQ(editor->kestrelOAuth()->appId(), "101947263");
    // The editor is a delegate of several kinds, and its base parts can lie at different
    // addresses; the cast names the one the session should hold.
    EXPECT_EQ(editor->kestrelOAuth()->delegate().get(), static_cast<KestrelSessionDelegate*>(editor.get()));
    // The list is pinned by its length and its two ends. The first entry also begins the sign-in's
    // log line, which a later test looks for.
    EXPECT_EQ(editor->permissions().size(), 22u);
    EXPECT_EQ(editor->permissions().front(), "get_user_info");
    EXPECT_EQ(editor->permissions().back(), "match_nick_tips_weibo");
    EXPECT_EQ(editor->scene(), 0);
    EXPECT_EQ(editor->delegate(), nullptr);
}

TEST_F(EditorDelegateTest, SignInOutcomesWriteTheTitleLabel) {
    // Reached the way the session reaches them: through its delegate, after asking whether it answers.
    auto session = editor->kestrelOAuth()->delegate();
    ASSERT_NE(session, nullptr);
    using Op = KestrelSessionDelegate::Operation;
    // The session asks respondsTo before it calls, so an operation answered with false here would
    // never reach the editor, however well its method worked.
    for (Op op : {Op::kestrelDidLogin, Op::kestrelDidNotLogin, Op::kestrelDidNotNetWork, Op::kestrelDidLogout,
                  Op::setUserHeadpicResponse, Op::kestrelOAuthDoCloseViewController}) {
        EXPECT_TRUE(session->respondsTo(op)) << int(op);
    }

    session->kestrelDidLogin();
    EXPECT_EQ(title->text(), "登录完成");
    // The argument says whether the user cancelled: true gives the text for a cancelled sign-in,
    // false the one for a failed sign-in.
    session->kestrelDidNotLogin(true);
    EXPECT_EQ(title->text(), "用户取消登录");
    session->kestrelDidNotLogin(false);
    EXPECT_EQ(title->text(), "登录失败");
    session->kestrelDidNotNetWork();
    EXPECT_EQ(title->text(), "无网络连接，请设置网络");
    // None of the sign-in outcomes so far touches the token label; the logout below is what
    // empties it.
    EXPECT_EQ(token->text(), "token");
    session->kestrelDidLogout();
    EXPECT_EQ(title->text(), "退出登录成功，请重新登录");
    EXPECT_EQ(token->text(), "");
    EXPECT_TRUE(alerts().empty());
}

// Both labels are optional. Each outcome must cope with null labels and must not fall back to an
// alert or leave the screen.
TEST_F(EditorDelegateTest, WithoutLabelsTheOutcomesChangeNothingElse) {
    editor->setLabelTitle(nullptr);
    editor->setLabelAccessToken(nullptr);
    editor->kestrelDidLogin();
    editor->kestrelDidNotLogin(true);
    editor->kestrelDidNotNetWork();
    editor->kestrelDidLogout();
    APIResponse response;
    editor->setUserHeadpicResponse(&response);
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(window->rootViewController(), editor);
}

// Two things are decided apart from each other. The title label is written for any response that
// is not null, even a failed one. The alert needs both a retCode other than 0 and the detail code
// 0x10000.
TEST_F(EditorDelegateTest, HeadPictureResponses) {
    struct Case {
        const char* name;
        bool present;
        int retCode;
        int detailRetCode;
        bool alert;
        const char* title;
    };
    // The last three rows separate the alert's two conditions: 1 with 0x10000 shows it, 1 with 7
    // does not, and 0 with 0x10000 does not either. The first row passes null, so the label keeps
    // "before".
    const Case cases[] = {
        {"no response", false, 0, 0, false, "before"},
        {"success", true, 0, 0, false, "设置好友头像完成"},
        {"too large", true, 1, 0x10000, true, "设置好友头像完成"},
        {"failure for another reason", true, 1, 7, false, "设置好友头像完成"},
        {"too large without failure", true, 0, 0x10000, false, "设置好友头像完成"},
    };
    for (const Case& c : cases) {
        // Alerts and label go back to a known state for each row; otherwise the alert of the "too
        // large" row would be counted in the next one.
        platform::AlertView::reset();
        title->setText("before");
        APIResponse response;
        response.retCode = c.retCode;
        response.detailRetCode = c.detailRetCode;
        editor->setUserHeadpicResponse(c.present ? &response : nullptr);
        EXPECT_EQ(title->text(), c.title) << c.name;
        ASSERT_EQ(alerts().size(), c.alert ? 1u : 0u) << c.name;
        if (!c.alert) continue;
        auto alert = alerts().front();
        EXPECT_EQ(alert->title(), "操作失败");
        EXPECT_EQ(alert->message(), "您的图片大小超标啦，请更换一张试试呢:)");
        EXPECT_EQ(alert->numberOfButtons(), 1);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "我知道啦");
        // With the editor as delegate, a press on this alert's button is reported to the editor,
        // unlike the invalid-token alert in the next test.
        EXPECT_EQ(alert->delegate().get(), static_cast<platform::AlertViewDelegate*>(editor.get()));
    }
}

TEST_F(EditorDelegateTest, InvalidTokenAlertHasNoDelegate) {
    editor->showInvalidTokenOrOpenIDMessage();
    ASSERT_EQ(alerts().size(), 1u);
    auto alert = alerts().front();
    EXPECT_EQ(alert->title(), "api调用失败");
    EXPECT_EQ(alert->message(), "可能授权已过期，请重新获取");
    EXPECT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
    // Without a delegate the press cannot reach the editor's alert handler, which for button 0 of
    // an alert with tag 0 clears picks and returns to the home screen.
    EXPECT_EQ(alert->delegate(), nullptr);
    // Its button closes it and leaves the editor where it is.
    EXPECT_TRUE(alert->clickButtonAtIndex(0));
    // The clock is virtual, so the alert has its time to close without the test waiting.
    clock->advance(1);
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(window->rootViewController(), editor);
}

TEST_F(EditorDelegateTest, PlazaMessagesAreAnsweredYes) {
    KestrelSessionDelegate& session = *editor;
    // The comparison is with an optional that holds true, so an empty optional, meaning no answer,
    // would fail as well as false.
    EXPECT_EQ(session.onKestrelReq(std::make_shared<PlazaRequest>()), std::optional<bool>(true));
    EXPECT_EQ(session.onKestrelResp(std::make_shared<PlazaResponse>()), std::optional<bool>(true));
    EXPECT_EQ(session.onKestrelReq(nullptr), std::optional<bool>(true));
    EXPECT_EQ(session.onKestrelResp(nullptr), std::optional<bool>(true));
    EXPECT_TRUE(alerts().empty());
    EXPECT_TRUE(scripts().empty());
}

// Three ways of closing a presented controller share one check: the controller goes, the editor
// stays the window's root and the page hears nothing.
TEST_F(EditorDelegateTest, SessionAndPickerCloseThePresentedController) {
    struct Case {
        const char* name;
        std::function<void(editor::ViewController&, platform::ViewController&)> close;
    };
    const Case cases[] = {
        {"session", [](editor::ViewController& e, platform::ViewController& c) {
             e.kestrelOAuthDoCloseViewController(*e.kestrelOAuth(), c);
         }},
        {"picker cancelled", [](editor::ViewController& e, platform::ViewController& c) {
             e.imagePickerControllerDidCancel(c);
         }},
        {"picture picked", [](editor::ViewController& e, platform::ViewController& c) {
             // Two by two pixels at four bytes each make the 16 bytes; all are 255, so the picture
             // is opaque white.
             auto picture = platform::Image::fromRgba(2, 2, std::vector<std::uint8_t>(16, 255));
             // An ASSERT in a lambda leaves only the lambda. If it failed, the controller would
             // stay presented and the check after the close would fail too.
             ASSERT_TRUE(picture.ok());
             e.imagePickerControllerDidFinishPickingImage(c, **picture, platform::Dictionary{});
         }},
    };
    for (const Case& c : cases) {
        auto presented = std::make_shared<platform::ViewController>();
        editor->presentViewController(presented, false);
        runTurn();
        // Makes sure the controller is really up first; otherwise the nullptr check after the
        // close would pass without anything having been closed.
        ASSERT_EQ(editor->presentedViewController(), presented) << c.name;
        c.close(*editor, *presented);
        clock->advance(1);
        runTurn();
        EXPECT_EQ(editor->presentedViewController(), nullptr) << c.name;
        EXPECT_EQ(window->rootViewController(), editor) << c.name;
    }
    // Nothing was uploaded or sent to the page.
    EXPECT_TRUE(scripts().empty());
}

TEST_F(EditorDelegateTest, JyMessagingRequestAndResponseDoNothing) {
    JYApiInterfaceDelegate& messaging = *editor;
    using Op = JYApiInterfaceDelegate::Operation;
    // The interface is asked first here too: the editor claims all three operations, although the
    // first two have no visible effect.
    for (Op op : {Op::onReq, Op::onResp, Op::isOnlineResponse}) EXPECT_TRUE(messaging.respondsTo(op)) << int(op);
    // Covers a request without content as well as no request at all.
    messaging.onReq(SendMessageToJYReq::reqWithContent(nullptr));
    messaging.onReq(nullptr);
    messaging.onResp(std::make_shared<JYResponse>());
    messaging.onResp(nullptr);
    EXPECT_TRUE(alerts().empty());
    EXPECT_TRUE(scripts().empty());
    EXPECT_EQ(window->rootViewController(), editor);
}

TEST_F(EditorDelegateTest, OnlineStatusesAreListedInTheDictionarysOrder) {
    struct Case {
        const char* name;
        platform::Dictionary statuses;
        const char* message;
    };
    // Each entry gives one line ending in a line feed, in the order the entries were put in: 30
    // comes before 10, so nothing is sorted. Only the string "YES" counts as online; other case, a
    // trailing space, a boolean true and a null all count as offline. The percent row shows that
    // the number is not used as a format string.
    const Case cases[] = {
        {"empty", {}, ""},
        {"one online", {{"10001", "YES"}}, "JY号码为:10001 的用户在线\n"},
        {"order kept, only exactly YES is online",
         {{"30", "NO"}, {"10", "YES"}, {"20", "yes"}, {"40", "YES "}, {"50", true}, {"60", nullptr}},
         "JY号码为:30 的用户不在线\nJY号码为:10 的用户在线\nJY号码为:20 的用户不在线\nJY号码为:40 的用户不在线\n"
         "JY号码为:50 的用户不在线\nJY号码为:60 的用户不在线\n"},
        {"a number with a percent sign is written as it is", {{"1%s%d", "YES"}}, "JY号码为:1%s%d 的用户在线\n"},
    };
    for (const Case& c : cases) {
        platform::AlertView::reset();
        editor->isOnlineResponse(c.statuses);
        // The alert is shown for an empty dictionary too, with an empty message.
        ASSERT_EQ(alerts().size(), 1u) << c.name;
        auto alert = alerts().front();
        EXPECT_EQ(alert->title(), "操作成功") << c.name;
        EXPECT_EQ(alert->message(), c.message) << c.name;
        EXPECT_EQ(alert->numberOfButtons(), 1);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "我知道啦");
        EXPECT_EQ(alert->delegate().get(), static_cast<platform::AlertViewDelegate*>(editor.get()));
    }
}

TEST_F(EditorDelegateTest, SceneChoiceTellsTheDelegateAndWritesTheSceneLabel) {
    // The test has to hold the receiver itself, because the editor does not keep its delegate
    // alive.
    auto receiver = std::make_shared<NatterReceiver>();
    editor->setDelegate(receiver);
    auto sceneLabel = platform::Label::make(platform::Rect(0, 0, 100, 20));
    // The editor finds the label by this tag among its view's subviews, so the label must be both
    // tagged and added before a scene is chosen.
    sceneLabel->setTag(editor::ViewController::kSceneLabelTag);
    editor->view()->addSubview(sceneLabel);

    editor->onSelectTimelineScene();
    EXPECT_EQ(editor->scene(), 1);
    EXPECT_EQ(sceneLabel->text(), "分享场景:朋友圈");
    editor->onSelectFavoriteScene();
    EXPECT_EQ(editor->scene(), 2);
    EXPECT_EQ(sceneLabel->text(), "分享场景:收藏");
    editor->onSelectSessionScene();
    EXPECT_EQ(editor->scene(), 0);
    EXPECT_EQ(sceneLabel->text(), "分享场景:会话");
    // One call per choice, each with the number that scene() then returns: 1, 2 and back to 0.
    EXPECT_EQ(receiver->calls, (Strings{"changeScene 1", "changeScene 2", "changeScene 0"}));
}

TEST_F(EditorDelegateTest, SceneChoiceWithoutDelegateOrLabelStillKeepsTheScene) {
    editor->onSelectFavoriteScene();
    EXPECT_EQ(editor->scene(), 2);
    // A view with the tag that is no label is left alone.
    auto plain = platform::View::make(platform::Rect(0, 0, 10, 10));
    // The tag alone is not enough: the editor must check that the view is a label before it writes
    // a text, and must still keep the chosen scene.
    plain->setTag(editor::ViewController::kSceneLabelTag);
    editor->view()->addSubview(plain);
    editor->onSelectTimelineScene();
    EXPECT_EQ(editor->scene(), 1);
}

TEST_F(EditorDelegateTest, ForwardersReachTheDelegateOnlyWhenThereIsOne) {
    // Nine calls go in and eight entries are expected below: sendImageContent leaves none with the
    // receiver.
    auto forwardAll = [](editor::ViewController& e) {
        e.sendTextContent();
        e.sendLinkContent();
        e.sendMusicContent();
        e.sendVideoContent();
        e.sendAppContent();
        e.sendNonGifContent();
        e.sendGifContent();
        e.sendFileContent();
        e.sendImageContent();
    };
    // No delegate: nothing happens and nothing fails.
    forwardAll(*editor);
    EXPECT_TRUE(alerts().empty());

    auto receiver = std::make_shared<NatterReceiver>();
    editor->setDelegate(receiver);
    forwardAll(*editor);
    EXPECT_EQ(receiver->calls,
              (Strings{"sendTextContent", "sendLinkContent", "sendMusicContent", "sendVideoContent", "sendAppContent",
                       "sendNonGifContent", "sendGifContent", "sendFileContent"}));

    // The delegate is not retained.
    receiver.reset();
    // The test held the only strong reference, so the editor's delegate reads as null once it is
    // dropped. The last round then runs as if no delegate had been set.
    EXPECT_EQ(editor->delegate(), nullptr);
    forwardAll(*editor);
}

TEST_F(EditorDelegateTest, SignInStartersUseTheSessionAndARefusedProfileRequestSaysSo) {
    editor->onClickKestrelOAuth();
    editor->onClickKestrelOAuthBySafari();
    // The sign-in's own lines (the page's route logs more after each).
    std::vector<std::string> lines;
    for (const auto& line : log.messages("jyconnect")) {
        // rfind with position 0 finds a match only at the start, so this keeps the lines that
        // begin with "authorize ".
        if (line.rfind("authorize ", 0) == 0) lines.push_back(line);
    }
    // One line per starter, in the order of the calls: the first inside the app, the second in
    // Safari.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("authorize get_user_info,", 0), 0u);
    EXPECT_NE(lines[0].find("inSafari=NO"), std::string::npos);
    EXPECT_NE(lines[1].find("inSafari=YES"), std::string::npos);
    EXPECT_TRUE(alerts().empty());

    // The session has no script runtime to take the request: the editor shows its alert, once.
    editor->onClickGetUserInfo();
    ASSERT_EQ(alerts().size(), 1u);
    // The same title as the alert of showInvalidTokenOrOpenIDMessage.
    EXPECT_EQ(alerts().front()->title(), "api调用失败");
}

TEST_F(EditorDelegateTest, ControlFlagsComeFromTheNavigationContext) {
    // Without a navigation controller every call gives a new, empty context, so there are no flags.
    ASSERT_EQ(editor->navigationController(), nullptr);
    auto loose = editor->currentNavContext();
    ASSERT_NE(loose, nullptr);
    EXPECT_TRUE(loose->empty());
    // The flag is set on a context nobody keeps: the next call returns another one, so
    // shareControlFlags still gives 0.
    loose->set("kJYAPICtrlFlagPlaza", 1);
    EXPECT_NE(editor->currentNavContext(), loose);
    EXPECT_EQ(editor->shareControlFlags(), 0u);

    // In a navigation controller the context is attached to it once and kept.
    auto navigation = std::make_shared<platform::NavigationController>(editor);
    window->setRootViewController(navigation);
    auto context = editor->currentNavContext();
    EXPECT_EQ(editor->currentNavContext(), context);
    // The context hangs on the navigation controller under this key, so it is found there again
    // and not in the editor.
    EXPECT_EQ(navigation->associatedObject<platform::Dictionary>("currentNavContext"), context);
    EXPECT_EQ(editor->shareControlFlags(), 0u);

    context->set("kJYAPICtrlFlagPlaza", 1);
    // The highest bit of 64; it survives only if the value is handled as unsigned all the way.
    context->set("kJYAPICtrlFlagB", std::uint64_t(0x8000000000000000ull));
    context->set("kJYAPICtrlFlag", 4.9);                    // the bare prefix counts; a fraction is dropped
    context->set("kJYAPICtrlFlagOn", true);                 // a boolean is the number 1
    context->set("kJYAPICtrlFlagText", "16");               // not a number
    context->set("kJYAPICtrlFlagList", platform::Array{32});  // not a number
    context->set("ctrlFlag", 64);                           // another key
    context->set("xkJYAPICtrlFlag", 128);                   // the prefix must begin the key
    // The counted values are combined by OR: 1, the top bit, 4 (from 4.9) and 1 again give
    // 0x8000000000000005. Adding them would end in 6. The ignored entries would each show as a bit
    // of their own: 16, 32, 64 or 128.
    EXPECT_EQ(editor->shareControlFlags(), 0x8000000000000005ull);
    context->set("kJYAPICtrlFlagNegative", -2);  // a negative number as its unsigned value
    // As an unsigned value -2 has every bit set but the lowest, and the earlier flags supply that
    // one, so the result is all ones.
    EXPECT_EQ(editor->shareControlFlags(), 0xFFFFFFFFFFFFFFFFull);

    std::uint64_t flags = 2;
    // The block adds to the flags passed in and does not start afresh: 2 with 8 gives 10. The
    // second key is one letter short of the prefix, so its 16 is left out; counted, it would give
    // 26.
    editor::AvatarEditor::collectCtrlFlagsBlock("kJYAPICtrlFlagX", 8, flags);
    editor::AvatarEditor::collectCtrlFlagsBlock("kJYAPICtrlFla", 16, flags);
    EXPECT_EQ(flags, 10u);
}
