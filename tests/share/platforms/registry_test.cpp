// The platform registry and the share configuration: built-in descriptors, lookups with their console lines, the
// configured list, registering platforms (types never shared), themes, orientations, counted setters, the mask toast.

#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "share/client/op_analytics.h"
#include "share/platforms/share_config.h"
#include "share/platforms/sns_platform.h"
#include "share/platforms/toaster.h"
#include "share/platforms/ui_helper.h"
#include "tests/support/share_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks the platform registry and the share configuration by calling their public functions and
// reading back what was stored, printed to the console channel or counted. RAVazivuConfig's static
// setters write the settings that RAVazivuConfigInternal's shared instance hands back, and
// addSocialSnsPlatform feeds the registry that the manager's lookups search. All of these are
// shared objects, so assertions on starting values, such as nine platforms, a next free type of 33
// or a counter total of 4, hold only if nothing is left over from an earlier test. Within a test
// the order of calls matters for the same reason.
class RegistryTest : public testsupport::ShareFixture {
protected:
    // Bound while the test object is being constructed, before SetUp runs, so a reset of the
    // registry has to change this same object; replacing it would leave the reference dangling.
    RAVazivuSnsPlatformManager& registry = RAVazivuSnsPlatformManager::sharedInstance();
};

TEST_F(RegistryTest, FreshRegistryHasTheNineBuiltIns) {
    std::vector<std::string> keys;
    for (const auto& [key, descriptor] : registry.allSnsPlatformDictionary()) keys.push_back(key);
    // A vector comparison fixes the iteration order as well as the set of keys. That order is not
    // the order of the type numbers: facebook (21) and twitter (22) come before email (18) and sms
    // (19).
    EXPECT_EQ(keys, (std::vector<std::string>{"plaza", "sina", "kestrel", "renren", "douban", "facebook", "twitter",
                                              "email", "sms"}));
    // Only the platforms with web sign-in are listed, in an order of their own: plaza is first in
    // the dictionary but third here.
    EXPECT_EQ(registry.socialSnsArray(), (std::vector<std::string>{"sina", "kestrel", "plaza", "renren", "douban"}));
    // Login and web sign-in are separate columns because plaza differs in them: it has web sign-in
    // but does not need a login. Platforms without web sign-in have an empty callback path.
    struct Case {
        const char* key;
        int type;
        bool needLogin, web;
        const char* callback;
    } cases[] = {{"plaza", 10, false, true, "/plaza/main"}, {"sina", 11, true, true, "/sina2/main"},
                 {"kestrel", 12, true, true, "/tenc2/main"}, {"renren", 13, true, true, "/renr2/main"},
                 {"douban", 14, true, true, "/douban/main"}, {"email", 18, false, false, ""},
                 {"sms", 19, false, false, ""},           {"facebook", 21, false, false, ""},
                 {"twitter", 22, false, false, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto d = registry.find(c.key);
        // A missing key ends the test here, before the null descriptor would be dereferenced
        // below.
        ASSERT_TRUE(d);
        EXPECT_EQ(d->shareToType(), c.type);
        EXPECT_EQ(d->needLogin(), c.needLogin);
        EXPECT_EQ(d->haveWebViewAuth(), c.web);
        EXPECT_EQ(d->oauthCallBackPath(), c.callback);
        EXPECT_EQ(d->oauthBaseURLString(), c.web ? "share/auth" : "");
        // Even platforms that need no login carry a login block, so callers can invoke it without
        // checking the platform first.
        EXPECT_TRUE(d->loginClickHandler());
    }
    EXPECT_EQ(registry.find("sms")->loginName(), "手机号");
    // This path includes the .png extension, whereas the plaza and douban icon names checked
    // further down have none.
    EXPECT_EQ(registry.find("facebook")->smallImageName(), "RAVazivuSDKResourcesNew.bundle/SnsPlatform/ZAZ_facebook_on.png");
}

TEST_F(RegistryTest, LookupsAndTheirConsoleLines) {
    platform::LogCapture log;
    EXPECT_EQ(RAVazivuSnsPlatformManager::getSocialPlatformWithName("loginAccount"), nullptr);
    EXPECT_EQ(RAVazivuSnsPlatformManager::getSocialPlatformWithName("nowhere"), nullptr);
    EXPECT_EQ(RAVazivuSnsPlatformManager::getSnsPlatformType("instagram"), 0);
    EXPECT_EQ(RAVazivuSnsPlatformManager::getSnsPlatformString(99), std::nullopt);
    EXPECT_EQ(RAVazivuSnsPlatformManager::getSnsPlatformStringFromIndex(9), std::nullopt);
    // The lines are compared in call order. The key "nowhere" produces two lines, the second a
    // displayName error, while "loginAccount" produces only the first kind, although both lookups
    // return null.
    EXPECT_EQ(log.messages("console"),
              (std::vector<std::string>{"RAVazivu----getSnsPlatformWithName snsName is loginAccount",
                                        "RAVazivu----getSnsPlatformWithName snsName is nowhere",
                                        "RAVazivu----nowhere, Error: displayName error!",
                                        "RAVazivu----socialSnsString error!", "RAVazivu----socialSnsType error!",
                                        "RAVazivu----sns index error!"}));
    auto instagram = RAVazivuSnsPlatform::initWithPlatformName("instagram");
    // The type is set before registering, and registration keeps it. The same key gave type 0
    // above, when it was still unknown.
    instagram->setShareToType(27);
    RAVazivuConfig::addSocialSnsPlatform({instagram});
    EXPECT_EQ(RAVazivuSnsPlatformManager::getSnsPlatformString(27), "instagram");
    EXPECT_EQ(RAVazivuSnsPlatformManagerInternal::getSnsPlatformType("instagram"), 27);
    // The index counts along the web sign-in list (sina, kestrel, plaza and so on), not along the
    // dictionary, where position 1 would be sina.
    EXPECT_EQ(RAVazivuSnsPlatformManager::getSnsPlatformStringFromIndex(1), "kestrel");
}

TEST_F(RegistryTest, ConfiguredListFlattensOneLevel) {
    RAVazivuConfig::setSnsPlatformNames(
        platform::Array{"sina", platform::Array{"email", 7, "sms"}, "facebook", 12, "kestrel"});
    // Entries that are not keys stay where they stand; only keys name web-sign-in platforms.
    EXPECT_EQ(registry.allSnsValuesArray(), (platform::Array{"sina", "email", 7, "sms", "facebook", 12, "kestrel"}));
    // Configuring a list narrows the result from five keys to two: plaza, renren and douban are
    // not in it, and email, sms and facebook have no web sign-in.
    EXPECT_EQ(registry.socialSnsArray(), (std::vector<std::string>{"sina", "kestrel"}));
    platform::LogCapture log;
    EXPECT_EQ(registry.getSnsPlatformWithName(platform::Value(12)), nullptr);
    // The same descriptor object comes back, not an equal copy, and this lookup adds no console
    // line: the list below holds only the complaint about the number 12.
    EXPECT_EQ(registry.getSnsPlatformWithName(platform::Value("sms")), registry.find("sms"));
    EXPECT_EQ(log.messages("console"),
              std::vector<std::string>{"RAVazivu----you must set the snsName as a NSString not a NSNumber !"});
}

TEST_F(RegistryTest, UntypedPlatformsNeverShareAType) {
    // Descriptors made this way start with type 0, which registration treats as "no type yet" and
    // replaces with the next free number.
    auto make = [](const char* key) { return RAVazivuSnsPlatform::initWithPlatformName(key); };
    auto a = make("a"), b = make("b");
    RAVazivuConfig::addSocialSnsPlatform({a});
    RAVazivuConfig::addSocialSnsPlatform({b});
    // Numbering starts at 33, above the built-in types that end at 22, and goes on across separate
    // calls, so b gets 34.
    EXPECT_EQ(a->shareToType(), 33);
    EXPECT_EQ(b->shareToType(), 34);
    EXPECT_EQ(RAVazivuSnsPlatformManager::getSnsPlatformString(34), "b");
    auto c = make("c"), again = make("sina"), d = make("d");
    // A key that is already registered and a null entry are both skipped without using up a
    // number: c gets 35 and d gets 36. The second "sina" keeps type 0 and the registered one keeps
    // 11.
    RAVazivuConfig::addSocialSnsPlatform({c, again, d, nullptr});
    EXPECT_EQ(c->shareToType(), 35);
    EXPECT_EQ(d->shareToType(), 36);
    EXPECT_EQ(again->shareToType(), 0);
    EXPECT_EQ(registry.find("sina")->shareToType(), 11);
    auto typed = make("typed");
    typed->setShareToType(27);
    auto e = make("e");
    // A platform that brings its own type keeps it and does not advance the numbering, so e
    // follows d's 36 with 37.
    RAVazivuConfig::addSocialSnsPlatform({typed, e});
    EXPECT_EQ(typed->shareToType(), 27);
    EXPECT_EQ(e->shareToType(), 37);
    // Each call counted "32".
    EXPECT_EQ(RAVazivuOpAnalytics::shareInstance().count(), 4);
}

TEST_F(RegistryTest, ThemesOrientationsAndSetters) {
    auto& config = RAVazivuConfigInternal::shareInstance();
    // Theme 1, the white one, is in force from the start. It supplies the navigation bar and cell
    // blocks but no grid block; the black theme, 0, adds that one.
    EXPECT_EQ(config.socialTheme(), 1);
    EXPECT_TRUE(config.navigationbarConfig());
    EXPECT_TRUE(config.tableViewCellConfig());
    EXPECT_FALSE(config.gridViewConfig());
    RAVazivuConfig::setTheme(0);
    EXPECT_TRUE(config.gridViewConfig());
    EXPECT_TRUE(config.tableViewCellConfig());  // the white cell block stays
    EXPECT_TRUE(config.shouldAutorotateToInterfaceOrientation(1));
    EXPECT_FALSE(config.shouldAutorotateToInterfaceOrientation(3));
    // The mask is read bit by bit, with orientation o at 1 << o: 30 is 2 + 4 + 8 + 16, which
    // allows orientations 1 to 4. Orientation 0 would need bit 1, which is not set.
    RAVazivuConfig::setSupportedInterfaceOrientations(30);
    for (int o = 1; o <= 4; ++o) EXPECT_TRUE(config.shouldAutorotateToInterfaceOrientation(o));
    EXPECT_FALSE(config.shouldAutorotateToInterfaceOrientation(0));
    // An orientation beyond the width of the mask has to be refused before shifting, since
    // shifting a 32-bit int by 40 is undefined in C++.
    EXPECT_FALSE(config.shouldAutorotateToInterfaceOrientation(40));
    RAVazivuConfig::setBoundsSizeForiPad(platform::Size{540, 620});
    // Only a size is passed in; the stored rectangle gets its origin at 0, 0.
    EXPECT_EQ(config.boundsForiPad(), platform::Rect(0, 0, 540, 620));
    RAVazivuConfig::setFinishToastIsHidden(true, kRAVazivuToastGravityBottom);
    EXPECT_TRUE(RAVazivuToasterSettings::getSharedSettings().isHidden);
    // The whole dictionary is compared, so of the four setter calls above just two left a code,
    // each counted once.
    EXPECT_EQ(RAVazivuOpAnalytics::shareInstance().opDictionary(), (platform::Dictionary{{"30", "1"}, {"34", "1"}}));
}

// The settings start at their defaults; each public setter stores its setting and counts its code, the three block
// setters count nothing.
TEST_F(RegistryTest, EachSetterStoresItsSettingAndCountsItsCode) {
    auto& config = RAVazivuConfigInternal::shareInstance();
    EXPECT_TRUE(config.shouldCommentWithLocation);
    EXPECT_TRUE(config.shouldCommentWithShare);
    EXPECT_FALSE(config.shouldShareSynchronous);
    EXPECT_FALSE(config.supportSinaSSO || config.supportKestrelSSO || config.supportPlazaSSO);
    EXPECT_TRUE(config.sharePlazaWithJYSDK);
    EXPECT_EQ(config.defaultColor, platform::Color::whiteColor());
    EXPECT_FALSE(config.followSnsUids);
    EXPECT_EQ(config.jyType, 0);
    EXPECT_EQ(config.snsPlatformNames(), RAVazivuConfigInternal::defaultSnsPlatformNames());

    auto& counters = RAVazivuOpAnalytics::shareInstance();
    // The table runs from top to bottom against one configuration that is not reset between rows.
    // A row's stored check must therefore fail before its own setter has run, or it proves
    // nothing.
    struct Case {
        const char* code;  // nullptr: not counted
        std::function<void()> set;
        std::function<bool()> stored;
    } cases[] = {
        {"42", [] { RAVazivuConfig::setSupportKestrelSSO(true); }, [&] { return config.supportKestrelSSO; }},
        {"29", [] { RAVazivuConfig::setSnsPlatformNames(platform::Array{"sms"}); },
         [&] { return config.snsPlatformNames() == platform::Array{"sms"}; }},
        {"31", [] { RAVazivuConfig::setFollowWeiboUids(platform::Dictionary{{"sina", "1"}}); },
         [&] { return config.followSnsUids == platform::Dictionary{{"sina", "1"}}; }},
        {"35", [] { RAVazivuConfig::setShouldShareSynchronous(true); }, [&] { return config.shouldShareSynchronous; }},
        {"36", [] { RAVazivuConfig::setShouldCommentWithShare(false); },
         [&] { return !config.shouldCommentWithShare; }},
        {"33", [] { RAVazivuConfig::setDefaultColor(platform::Color::rgba(0.2, 0.4, 0.6)); },
         [&] { return config.defaultColor == platform::Color::rgba(0.2, 0.4, 0.6); }},
        {"37", [] { RAVazivuConfig::setShouldCommentWithLocation(false); },
         [&] { return !config.shouldCommentWithLocation; }},
        {nullptr, [] { RAVazivuConfig::setShareGridViewTheme([](auto...) {}); },
         [&] { return bool(config.gridViewConfig()); }},
        {nullptr, [] { RAVazivuConfig::setNavigationBarConfig(nullptr); },
         [&] { return !config.navigationbarConfig(); }},
        {nullptr, [] { RAVazivuConfig::setTableViewCellConfig(nullptr); },
         [&] { return !config.tableViewCellConfig(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code ? c.code : "uncounted");
        // Each row starts with empty counters. Removing the stored values is not enough, because
        // the shared counter object holds its own copy until reload() reads the store again. The
        // keys must be spelled exactly as the counters store them.
        for (const char* key : {"RAVazivuOpDictioanry", "RAVazivuOpCount"}) {
            ASSERT_TRUE(platform::UserDefaults::standard()->removeObject(key).ok());
        }
        counters.reload();
        c.set();
        EXPECT_TRUE(c.stored());
        // Comparing the complete dictionary also catches a setter that counts a second code, or a
        // block setter that counts at all.
        EXPECT_EQ(counters.opDictionary(), (c.code ? platform::Dictionary{{c.code, "1"}} : platform::Dictionary{}));
    }
}

// A descriptor made for a type outside the web sign-in platforms is empty; those of 10-14 carry their icons and names.
TEST_F(RegistryTest, DescriptorsOfTheWebSignInTypes) {
    // An unsupported type still yields an object rather than null, so a caller has to look at the
    // empty name or the type 0 to notice it.
    auto empty = RAVazivuSnsPlatformManager::makeSNSDescriptorWithType(15);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->platformName(), "");
    EXPECT_EQ(empty->shareToType(), 0);
    EXPECT_EQ(empty->bigImageName(), "");
    EXPECT_FALSE(empty->needLogin() || empty->haveWebViewAuth());
    const std::string icons = "RAVazivuSDKResourcesNew.bundle/SnsPlatform/";
    // Expected texts come from the same string table the maker uses, so the checks do not depend
    // on the language that is loaded.
    auto table = [](const char* key) {
        return platform::Bundle::main().localizedString(key, "", "RAVazivuLocalizable");
    };
    auto plaza = RAVazivuSnsPlatformManager::makeSNSDescriptorWithType(10);
    EXPECT_EQ(plaza->platformName(), "plaza");
    EXPECT_EQ(plaza->bigImageName(), icons + "ZAZ_plaza_icon");
    EXPECT_EQ(plaza->smallImageName(), icons + "ZAZ_plaza_on");
    EXPECT_EQ(plaza->smallImageOffName(), icons + "ZAZ_plaza_off");
    EXPECT_EQ(plaza->displayName(), table("plaza"));
    // Plaza's login name has a table key of its own, while douban uses its platform key for it.
    EXPECT_EQ(plaza->loginName(), table("jy_account"));
    auto douban = RAVazivuSnsPlatformManager::makeSNSDescriptorWithType(14);
    EXPECT_EQ(douban->bigImageName(), icons + "ZAZ_douban_icon");
    EXPECT_EQ(douban->loginName(), table("douban"));
    EXPECT_FALSE(douban->snsClickHandler());  // the registry installs the blocks, not the maker
}

TEST_F(RegistryTest, TheThemesBlocksPutATitleLabelOnTheItemAndGreyTheCellText) {
    struct Case {
        int theme;
        platform::Color title;
    };
    // The black theme has to come last: the cell check after the loop relies on it being active
    // while the cell block from the white theme is still installed.
    const Case cases[] = {{1, platform::Color::rgba(70.0 / 255, 79.0 / 255, 97.0 / 255)},
                          {0, platform::Color::whiteColor()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme);
        RAVazivuConfig::setTheme(c.theme);
        auto& config = RAVazivuConfigInternal::shareInstance();
        platform::NavigationItem item;
        item.title = "Sign in";
        // Only the item is passed, so the block has to cope with a null bar, its first argument,
        // as well as the nulls in between.
        config.navigationbarConfig()(nullptr, nullptr, nullptr, nullptr, nullptr, &item);
        auto* label = dynamic_cast<platform::Label*>(item.titleView.get());
        // The cast gives null if the block installs no view or one of another class; stopping here
        // protects the dereferences below.
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), "Sign in");
        EXPECT_EQ(label->textColor(), c.title);
        EXPECT_EQ(label->font(), platform::Font::systemFont(18));
        EXPECT_EQ(label->backgroundColor(), platform::Color::clear());
        // The limits of 1e6 are large enough not to wrap or cut the text, so the label's frame
        // must equal the natural size of the title.
        const platform::Size size = platform::measureText("Sign in", platform::Font::systemFont(18), {1e6, 1e6});
        EXPECT_EQ(label->frame(), platform::Rect(0, 0, size.width, size.height));
        // A caller without an item (the controller service passes only its close button) is fine.
        config.navigationbarConfig()(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    // The white cell block (which the black theme leaves in place) greys a cell's text.
    platform::TableViewCell cell;
    RAVazivuConfigInternal::shareInstance().tableViewCellConfig()(&cell, 0);
    EXPECT_EQ(cell.textLabel().textColor(), platform::Color::white(0.353));
    // There is nothing to compare here; the call passes if the block returns without touching the
    // null cell.
    RAVazivuConfigInternal::shareInstance().tableViewCellConfig()(nullptr, 0);
}

TEST_F(RegistryTest, TheBlackBarBlockLeavesTheBarWithoutTitleTextAttributes) {
    platform::NavigationBar bar;
    platform::NavigationItem item;
    item.title = "Sign in";
    // The white theme's bar helper gives the title its colour and font; the white block leaves the bar's title alone.
    RAVazivuUIHelper::customNavBar(bar);
    // Taken by value, so it keeps the attributes as they were even after the blocks change the
    // bar.
    const platform::NavigationBar::TitleTextAttributes white = bar.titleTextAttributes();
    // Both attributes must really be set at this point; otherwise the later comparison with empty
    // attributes would hold without the black block having cleared anything.
    ASSERT_TRUE(white.font && white.textColor);
    RAVazivuConfigInternal::shareInstance().navigationbarConfig()(&bar, nullptr, nullptr, nullptr, nullptr, &item);
    EXPECT_EQ(bar.titleTextAttributes(), white);

    RAVazivuConfig::setTheme(0);
    RAVazivuConfigInternal::shareInstance().navigationbarConfig()(&bar, nullptr, nullptr, nullptr, nullptr, &item);
    EXPECT_EQ(bar.titleTextAttributes(), platform::NavigationBar::TitleTextAttributes{});
    EXPECT_TRUE(bar.backgroundImage());
    auto* title = dynamic_cast<platform::Label*>(item.titleView.get());
    ASSERT_NE(title, nullptr);
    // The item already carries a label from the white theme's block, so a white text colour shows
    // that the black block renewed the title instead of keeping the old one.
    EXPECT_EQ(title->textColor(), platform::Color::whiteColor());
    RAVazivuUIHelper::shareInstance().reset();  // the bar helper recorded the bar's translucency
}

TEST_F(RegistryTest, MaskToastAndBlocksRunTheCompanion) {
    platform::LogCapture log;
    registry.addMaskView();
    ASSERT_TRUE(registry.toast());
    EXPECT_EQ(registry.toast()->theSettings().duration, 30000);
    registry.removeMaskView();
    // The toast object is still there after the removal and only its view is gone, so callers have
    // to check view() and not toast().
    EXPECT_FALSE(registry.toast()->view());

    // The registry's click block counts "3" for the platform; twitter's login only logs.
    auto sina = registry.find("sina");
    sina->snsClickHandler()(nullptr, nullptr, true);
    EXPECT_EQ(sina->platformInternal()->shareStatus(), "1");
    EXPECT_EQ(RAVazivuConfigInternal::shareInstance().jyType, 1);
    // The counter key joins the event and the platform's type: "3" and sina's 11 here, "4" for a
    // login and facebook's 21 below.
    EXPECT_TRUE(RAVazivuOpAnalytics::shareInstance().opDictionary().contains("3-11"));
    // Client logging is switched on before the twitter login because the check that follows reads
    // the line from the console.
    setClientLogging(true, "");
    registry.find("twitter")->loginClickHandler()(nullptr, nullptr, true, nullptr);
    auto console = log.messages("console");
    // Calling back() on an empty vector is undefined, so an empty log must end the test first.
    ASSERT_FALSE(console.empty());
    EXPECT_NE(console.back().find("the platform is not support login!"), std::string::npos);
    registry.find("facebook")->loginClickHandler()(nullptr, nullptr, true, nullptr);
    EXPECT_TRUE(RAVazivuOpAnalytics::shareInstance().opDictionary().contains("4-21"));
}

}  // namespace
