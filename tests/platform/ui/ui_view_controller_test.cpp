/*
 * Checks ViewController from the outside: when its view is built, which lifecycle calls a window
 * causes and in what order, and how modal, child and storyboard screens behave. Journalling
 * controllers append "name:event" strings to a list owned by the fixture, and tests clear it
 * between steps so that a comparison covers one action. Deferred work moves only when a test
 * drives it, with runTurn() for queued work and clock->advance() for the timed modal transition.
 * Nibs and scenes must be registered before they are asked for, and a device profile must be
 * selected before the window or controller that reads it is made.
 */
#include "ui_core_fixture.h"

#include "platform/core/value.h"
#include "platform/ui/control.h"
#include "platform/ui/touch.h"

#include <stdexcept>

using namespace platform;
using namespace uitest;

namespace {

class ViewControllerTest : public UiCoreTest {
protected:
    // Shared by pointer so that several controllers write into one list, which makes the order of
    // calls between two screens comparable and not just the order within one.
    std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>();
};

TEST_F(ViewControllerTest, ViewLoadsLazilyOnceFromItsNib) {
    int builds = 0;
    NibRegistry::add("Home", [&](ViewController& owner) {
        ++builds;
        auto view = View::make({0, 0, 320, 480});
        // The identifier is built from the owner's class name, so "home-Home" below proves that
        // the builder was handed the controller that asked for the view.
        view->setAccessibilityIdentifier("home-" + owner.className());
        return view;
    });
    auto c = std::make_shared<JournalController>("Home", journal, "Home");
    EXPECT_FALSE(c->isViewLoaded());
    EXPECT_TRUE(journal->empty());
    auto v = c->view();
    EXPECT_EQ(v->accessibilityIdentifier(), "home-Home");
    EXPECT_EQ(v->viewController(), c.get());
    // The second request must return the stored view, which is why the build count stays at 1 and
    // viewDidLoad is journalled once.
    EXPECT_EQ(c->view(), v);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(*journal, std::vector<std::string>{"Home:load"});

    // Unloading and asking again builds the nib again and reruns viewDidLoad.
    c->setView(nullptr);
    // The local v keeps the old view alive here, so its cleared link back to the controller can be
    // observed after the controller has let go of it.
    EXPECT_EQ(v->viewController(), nullptr);
    c->view();
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(only(*journal, "Home:load").size(), 2u);
}

TEST_F(ViewControllerTest, NoNibNameMakesAPlainScreenSizedView) {
    auto c = std::make_shared<ViewController>();
    EXPECT_EQ(c->view()->frame(), Screen::main().bounds());
    EXPECT_EQ(c->view()->className(), "View");
}

TEST_F(ViewControllerTest, UnknownNibIsAClearError) {
    auto c = std::make_shared<ViewController>("Missing");
    // A try block instead of EXPECT_THROW, because the text matters too: the message has to quote
    // the name of the nib that was not found.
    try {
        c->view();
        FAIL() << "expected an error";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("\"Missing\""), std::string::npos);
    }
    EXPECT_FALSE(c->isViewLoaded());
    NibRegistry::add("Missing", [](ViewController&) { return View::make(); });
    EXPECT_NO_THROW(c->view());  // nothing was left half loaded
}

TEST_F(ViewControllerTest, NibWiresOutletsAndActionsOnItsOwner) {
    class Screen2 : public ViewController {
    public:
        Screen2() : ViewController("Screen2") {}
        std::shared_ptr<Control> help;
        int helpTaps = 0;
    };
    NibRegistry::add("Screen2", [](ViewController& owner) {
        // The cast is to a reference, so an owner of another class would throw std::bad_cast here
        // instead of giving a null pointer.
        auto& s = dynamic_cast<Screen2&>(owner);
        auto root = View::make({0, 0, 320, 568});
        auto help = std::make_shared<Control>(Rect{0, 500, 100, 40});
        // The target is a raw pointer and the handler captures by reference, so neither owns the
        // controller. The controller owns the control through its outlet, and an owning capture
        // would close a cycle.
        help->addTarget(&s, "techMessage", ControlEventTouchUpInside, [&s](Control&) { ++s.helpTaps; });
        root->addSubview(help);
        s.help = help;
        return root;
    });
    auto window = makeWindow();
    auto s = std::make_shared<Screen2>();
    window->setRootViewController(s);
    // Installing the root controller loads its view, so the outlet is set without any call to
    // view() in the test. The assertion stops the test before the null outlet would be
    // dereferenced.
    ASSERT_NE(s->help, nullptr);
    EXPECT_EQ(s->help->actionsForTarget(s.get(), ControlEventTouchUpInside), std::vector<std::string>{"techMessage"});
    tap(*s->help);
    EXPECT_EQ(s->helpTaps, 1);
}

// A screen that picks its nib the way the home screen does: pixel mode first, then the system version.
class NibByDevice : public ViewController {
public:
    NibByDevice() {
        const Screen& screen = Screen::main();
        // The pixel mode outranks the version: iphone5-ios6 gets "Home_i5" although its system is
        // older than 7. Other sizes fall through, so iphone6-ios8 ends at "Home_ios7" and
        // iphone4-ios6 at "Home".
        if (screen.hasCurrentMode() && screen.currentModeSize() == Size{640, 1136}) {
            setNibName("Home_i5");
        } else if (Device::current().systemVersionFloat() >= 7.0f) {
            setNibName("Home_ios7");
        } else {
            setNibName("Home");
        }
    }
};

struct NibCase {
    const char* profile;
    const char* nib;
};

class NibChoiceTest : public ViewControllerTest, public ::testing::WithParamInterface<NibCase> {};

TEST_P(NibChoiceTest, ScreenPicksItsNibFromTheDeviceProfile) {
    // All three nibs are registered for each case, so a wrong choice shows up as a different name
    // and not as an unknown nib error.
    for (const char* name : {"Home_i5", "Home_ios7", "Home"}) {
        // Captured by value because the loop variable changes with each pass. The pointer itself
        // stays valid, since it refers to a string literal.
        NibRegistry::add(name, [name](ViewController&) {
            auto v = View::make();
            v->setAccessibilityIdentifier(name);
            return v;
        });
    }
    // Has to come before the controller is made, as its constructor reads the screen and the
    // system version to choose the nib.
    ASSERT_TRUE(Device::select(GetParam().profile).ok());
    auto c = std::make_shared<NibByDevice>();
    EXPECT_EQ(c->nibName(), GetParam().nib);
    EXPECT_EQ(c->view()->accessibilityIdentifier(), GetParam().nib);
}

INSTANTIATE_TEST_SUITE_P(Profiles, NibChoiceTest,
                         ::testing::Values(NibCase{"iphone5-ios7", "Home_i5"}, NibCase{"iphone5-ios6", "Home_i5"},
                                           NibCase{"iphone4-ios7", "Home_ios7"}, NibCase{"iphone4-ios6", "Home"},
                                           NibCase{"iphone3-ios6", "Home"}, NibCase{"iphone6-ios8", "Home_ios7"}));

TEST_F(ViewControllerTest, RootReplacementCallsLifecycleInOrderAndLogsTheScreen) {
    auto window = makeWindow();
    auto a = std::make_shared<JournalController>("A", journal);
    window->setRootViewController(a);
    // The whole sequence runs inside setRootViewController, with no turn in between, and layout
    // falls between willAppear and didAppear.
    EXPECT_EQ(*journal, (std::vector<std::string>{"A:load", "A:willAppear", "A:willLayout", "A:didLayout",
                                                  "A:didAppear"}));
    EXPECT_EQ(a->view()->frame(), Rect(0, 0, 320, 568));
    EXPECT_EQ(a->view()->superview(), window.get());
    EXPECT_TRUE(a->isVisible());

    journal->clear();
    auto b = std::make_shared<JournalController>("B", journal);
    window->setRootViewController(b);
    // The new screen is loaded before the old one is told anything. After that the two interleave:
    // the old screen hears didDisappear only when the new one is laid out, and just before the new
    // one's didAppear.
    EXPECT_EQ(*journal, (std::vector<std::string>{"B:load", "A:willDisappear", "B:willAppear", "B:willLayout",
                                                  "B:didLayout", "A:didDisappear", "B:didAppear"}));
    EXPECT_EQ(a->view()->superview(), nullptr);
    EXPECT_FALSE(a->isVisible());
    // A controller without a nib name is logged with "-" in its place.
    EXPECT_EQ(log.messages("screen"), (std::vector<std::string>{"root A nib=-", "root B nib=-"}));

    // Layout again only when the bounds change.
    journal->clear();
    runTurn();
    // The same frame the view already has, so it must not cause a layout pass.
    b->view()->setFrame({0, 0, 320, 568});
    runTurn();
    EXPECT_TRUE(journal->empty());
    window->setFrame({0, 0, 320, 480});  // the root view follows (flexible) and is laid out
    runTurn();
    EXPECT_EQ(*journal, (std::vector<std::string>{"B:willLayout", "B:didLayout"}));
    EXPECT_EQ(b->view()->frame(), Rect(0, 0, 320, 480));
}

TEST_F(ViewControllerTest, RootViewSitsBelowTheStatusBarBeforeSystem7) {
    ASSERT_TRUE(Device::select("iphone4-ios6").ok());
    auto window = makeWindow();
    auto c = std::make_shared<ViewController>();
    window->setRootViewController(c);
    // The 320 by 480 screen loses 20 points at the top to the status bar: y is 20 and the height
    // is 480 - 20 = 460.
    EXPECT_EQ(c->view()->frame(), Rect(0, 20, 320, 460));
    Application::shared().setStatusBarHidden(true);
    // With the bar hidden, a newly installed root gets the full screen. The check uses a fresh
    // controller, so it says nothing about the frame of a root that was already installed.
    auto d = std::make_shared<ViewController>();
    window->setRootViewController(d);
    EXPECT_EQ(d->view()->frame(), Rect(0, 0, 320, 480));
}

TEST_F(ViewControllerTest, AppearanceWaitsUntilTheWindowIsShown) {
    // Made directly and not with makeWindow(), because a window from there delivers the appearance
    // calls as soon as it gets a root, and this one has to stay unshown for now.
    auto window = Window::make(Screen::main().bounds());
    auto a = std::make_shared<JournalController>("A", journal);
    window->setRootViewController(a);
    // Setting the root of an unshown window loads the view but holds back both appearance and
    // layout until makeKeyAndVisible().
    EXPECT_EQ(*journal, std::vector<std::string>{"A:load"});
    window->makeKeyAndVisible();
    EXPECT_EQ(*journal, (std::vector<std::string>{"A:load", "A:willAppear", "A:willLayout", "A:didLayout",
                                                  "A:didAppear"}));
    journal->clear();
    window->setHidden(true);
    EXPECT_EQ(*journal, (std::vector<std::string>{"A:willDisappear", "A:didDisappear"}));
}

TEST_F(ViewControllerTest, ModalPresentationAndDismissalWithCompletions) {
    auto window = makeWindow();
    auto home = std::make_shared<JournalController>("Home", journal);
    window->setRootViewController(home);
    journal->clear();

    auto sheet = std::make_shared<JournalController>("Sheet", journal);
    std::weak_ptr<ViewController> weakSheet = sheet;
    int presented = 0, dismissed = 0;
    home->presentViewController(sheet, true, [&] { ++presented; });
    EXPECT_EQ(home->presentedViewController(), sheet);
    EXPECT_EQ(sheet->presentingViewController(), home);
    EXPECT_EQ(sheet->view()->superview(), window.get());
    EXPECT_EQ(window->subviews().back(), sheet->view());
    // An animated presentation runs the "will" half and the layout at once. Sheet:didAppear and
    // the completion are held back until the transition ends.
    EXPECT_EQ(*journal, (std::vector<std::string>{"Sheet:load", "Home:willDisappear", "Sheet:willAppear",
                                                  "Sheet:willLayout", "Sheet:didLayout"}));
    runTurn();
    // A turn of the loop is not enough to finish the transition; it takes the clock to pass the
    // full modal duration.
    EXPECT_EQ(presented, 0);
    clock->advance(ViewController::kModalTransitionDuration);
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(journal->back(), "Sheet:didAppear");

    // A second presentation from the same screen is refused.
    home->presentViewController(std::make_shared<ViewController>(), false, [&] { ++presented; });
    runTurn();
    // The refused request must not run its completion either, so the count stays at 1 after a turn
    // that would have delivered it.
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(linesWith("screen", "refused").size(), 1u);

    journal->clear();
    // Called on the presented screen itself, which takes it off the screen that presented it. The
    // form sheet test calls it on the presenter instead, and both work.
    sheet->dismissViewController(false, [&] { ++dismissed; });
    // Gives up the test's own reference, so that weakSheet tells whether anything else still holds
    // the controller once the dismissal is complete.
    sheet.reset();
    EXPECT_EQ(home->presentedViewController(), nullptr);
    // Even without animation a dismissal is split: the link from the presenter and the "will"
    // calls change at once, while the "did" calls and the completion wait for the next turn.
    EXPECT_EQ(*journal, (std::vector<std::string>{"Sheet:willDisappear", "Home:willAppear"}));
    runTurn();
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(*journal, (std::vector<std::string>{"Sheet:willDisappear", "Home:willAppear", "Sheet:didDisappear",
                                                  "Home:didAppear"}));
    EXPECT_TRUE(weakSheet.expired());
    EXPECT_EQ(window->subviews().size(), 1u);
}

TEST_F(ViewControllerTest, AFormSheetIsACentredSheetOnThePadAndFullScreenOnThePhone) {
    struct Case {
        const char* device;
        bool sheet;
    };
    for (const Case c : {Case{"ipad2-ios7", true}, Case{"iphone5-ios7", false}}) {
        SCOPED_TRACE(c.device);
        ASSERT_TRUE(Device::select(c.device).ok());
        // Made inside the loop because the window takes its size from the profile selected just
        // above.
        auto window = makeWindow();
        auto home = std::make_shared<ViewController>();
        window->setRootViewController(home);
        auto sheet = std::make_shared<ViewController>();
        sheet->setModalPresentationStyle(ViewController::ModalPresentationFormSheet);
        home->presentViewController(sheet, false);
        View* parent = sheet->view()->superview();
        ASSERT_TRUE(parent);
        if (c.sheet) {
            // 540 by 620 in the middle of the 768 by 1024 window (system 7: under the status bar), the view filling it.
            EXPECT_EQ(parent->superview(), window.get());
            // Centred by halving what is left over: (768 - 540) / 2 = 114 across and (1024 - 620)
            // / 2 = 202 down. The sheet's view sits in a container of that size, not directly in
            // the window.
            EXPECT_EQ(parent->frame(), Rect(114, 202, 540, 620));
            EXPECT_EQ(sheet->view()->frame(), Rect(0, 0, 540, 620));
            parent->setBounds({0, 0, 533, 390});  // the presented screen may resize its sheet
            EXPECT_EQ(sheet->view()->frame().size, (Size{533, 390}));
        } else {
            // On the phone there is no container: the form sheet style is accepted, but the view
            // goes straight into the window at the size of a root view.
            EXPECT_EQ(parent, window.get());
            EXPECT_EQ(sheet->view()->frame(), window->rootViewFrame());
        }
        home->dismissViewController(false);
        runTurn();
        EXPECT_EQ(window->subviews().size(), 1u);  // the sheet left with its screen
    }
    ASSERT_TRUE(Device::select("iphone5-ios7").ok());
}

TEST_F(ViewControllerTest, PresentingFromAScreenOutsideAWindowIsRefused) {
    auto loose = std::make_shared<ViewController>();
    bool called = false;
    loose->presentViewController(std::make_shared<ViewController>(), false, [&] { called = true; });
    // Gives a deferred completion the chance to run, so that the check below really shows it was
    // dropped and not merely late.
    runTurn();
    EXPECT_FALSE(called);
    EXPECT_EQ(loose->presentedViewController(), nullptr);
}

TEST_F(ViewControllerTest, ChildControllersFollowTheirViewsInAndOutOfTheWindow) {
    auto window = makeWindow();
    auto parent = std::make_shared<JournalController>("P", journal);
    auto child = std::make_shared<JournalController>("C", journal);
    // Containment takes three steps in this order: link the controllers, add the child's view to
    // the parent's, then tell the child it has moved.
    parent->addChildViewController(child);
    EXPECT_EQ(child->parentViewController(), parent.get());
    parent->view()->addSubview(child->view());
    child->didMoveToParentViewController(parent.get());
    journal->clear();

    window->setRootViewController(parent);
    // The parent goes first in each phase. The appearance calls alternate between the two, whereas
    // the parent's layout pair is complete before the child's begins.
    EXPECT_EQ(*journal, (std::vector<std::string>{"P:willAppear", "C:willAppear", "P:willLayout", "P:didLayout",
                                                  "C:willLayout", "C:didLayout", "P:didAppear", "C:didAppear"}));
    journal->clear();
    // Only the view is taken out here. The controllers stay linked, which is why adding the view
    // again below brings the appearance calls back.
    child->view()->removeFromSuperview();
    EXPECT_EQ(*journal, (std::vector<std::string>{"C:willDisappear", "C:didDisappear"}));
    journal->clear();
    parent->view()->addSubview(child->view());
    EXPECT_EQ(only(*journal, "C:willAppear").size(), 1u);
    EXPECT_EQ(only(*journal, "C:didAppear").size(), 1u);

    // A controller whose view is merely added by hand hears nothing.
    auto stranger = std::make_shared<JournalController>("S", journal);
    parent->view()->addSubview(stranger->view());
    EXPECT_TRUE(only(*journal, "S:willAppear").empty());

    // Leaving mirrors joining: the child is told first, with null for no parent, and the link is
    // cut afterwards.
    child->willMoveToParentViewController(nullptr);
    child->removeFromParentViewController();
    EXPECT_EQ(child->parentViewController(), nullptr);
    EXPECT_TRUE(parent->childViewControllers().empty());
}

TEST_F(ViewControllerTest, StoryboardScenesAreMadeByFactory) {
    // A null journal is enough because no view of this scene is loaded, so nothing gets
    // journalled.
    StoryboardRegistry::add("iPhone", "hostViewController",
                            [] { return std::make_shared<JournalController>("Host", nullptr); });
    auto c = StoryboardRegistry::instantiate("iPhone", "hostViewController");
    EXPECT_EQ(c->className(), "Host");
    // The factory never sets these two names; instantiate() records them on the controller it
    // returns.
    EXPECT_EQ(c->storyboardName(), "iPhone");
    EXPECT_EQ(c->storyboardIdentifier(), "hostViewController");
    EXPECT_NE(StoryboardRegistry::instantiate("iPhone", "hostViewController"), c);  // a new one each time
    // The storyboard and the identifier must both match. Either one being unknown throws instead
    // of returning null.
    EXPECT_THROW(StoryboardRegistry::instantiate("iPhone", "other"), std::logic_error);
    EXPECT_THROW(StoryboardRegistry::instantiate("iPad", "hostViewController"), std::logic_error);
}

TEST_F(ViewControllerTest, AskingForTheViewWhileLoadingItIsAnError) {
    class Recursive : public ViewController {
    public:
        // Asks for the view from inside the call that should create it. Without a check for this,
        // view() and loadView() would call each other until the stack ran out.
        void loadView() override { view(); }
    };
    auto c = std::make_shared<Recursive>();
    EXPECT_THROW(c->view(), std::logic_error);
}

TEST_F(ViewControllerTest, AssociatedObjectsAreKeptByKeyAndType) {
    auto c = std::make_shared<ViewController>();
    EXPECT_EQ(c->associatedObject<Dictionary>("context"), nullptr);

    auto context = std::make_shared<Dictionary>();
    std::weak_ptr<Dictionary> weak = context;
    c->setAssociatedObject("context", context);
    // Leaves the controller as the only owner, so finding the object again proves that it was
    // retained.
    context.reset();
    auto found = c->associatedObject<Dictionary>("context");
    ASSERT_NE(found, nullptr);  // retained by the controller
    found->set("a", 1);
    EXPECT_EQ(c->associatedObject<Dictionary>("context")->get("a"), Value(1));  // the same object, changed in place
    EXPECT_EQ(c->associatedObject<std::string>("context"), nullptr);           // only as the type attached
    EXPECT_EQ(c->associatedObject<Dictionary>("other"), nullptr);

    c->setAssociatedObject("context", std::make_shared<std::string>("text"));  // replaces
    EXPECT_EQ(c->associatedObject<Dictionary>("context"), nullptr);
    EXPECT_EQ(*c->associatedObject<std::string>("context"), "text");
    // This local still owns the replaced dictionary, so it has to go before the weak pointer can
    // show that the controller released it.
    found.reset();
    EXPECT_TRUE(weak.expired());
    c->setAssociatedObject("context", std::shared_ptr<std::string>());  // removes
    EXPECT_EQ(c->associatedObject<std::string>("context"), nullptr);

    auto kept = std::make_shared<Dictionary>();
    std::weak_ptr<Dictionary> weakKept = kept;
    // Moved in so that the test keeps no reference, and destroying the controller is then what
    // frees the object.
    c->setAssociatedObject("context", std::move(kept));
    c.reset();
    EXPECT_TRUE(weakKept.expired());  // released with the controller
}

}  // namespace
