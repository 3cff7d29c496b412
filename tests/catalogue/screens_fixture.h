#pragma once
// The fixture of the catalogue screen tests: the shared UI test base, the catalogue's nibs and scenes registered, and the GeneralData fields the catalogue writes back at 0 after every
// test (GeneralData lives for the whole process).

#include "app/general_data.h"
#include "catalogue/catalogue_resources.h"
#include "platform/core/log.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "tests/support/ui_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace cataloguetest {

inline void resetGeneralData() {
    auto& data = GeneralData::sharedInstance();
    for (int slot = 0; slot < kPersonSlotCount; ++slot) {
        for (int k = 0; k < kPartCategoryCount; ++k) {
            data.setFlag(PersonSlot(slot), k, 0);
            data.setRow(PersonSlot(slot), k, 0);
            data.setCell(PersonSlot(slot), k, std::nullopt);
        }
    }
    data.setSex_ind(0);
    data.setTwo_ind(0);
    data.setTwo_type_ind(0);
    data.setTwo_op_ind(0);
    data.setS_ind(0);
    data.setClick_ind(0);
}

// The window's root controller in the tests: stands in for the current editor and counts the calls the catalogue
// makes on it.
class RecordingRoot : public platform::ViewController {
public:
    std::string className() const override { return "RecordingRoot"; }
    void viewWillLayoutSubviews() override { ++layoutPasses; }
    void viewWillAppear(bool animated) override {
        ++willAppearCalls;
        lastWillAppearAnimated = animated;
    }

    int layoutPasses = 0;
    int willAppearCalls = 0;
    bool lastWillAppearAnimated = true;
};

class CatalogueScreenTest : public testsupport::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        catalogue::registerCatalogueResources();
        resetGeneralData();
    }
    void TearDown() override {
        window.reset();
        UiTest::TearDown();
        resetGeneralData();
    }

    // A visible key window the size of the screen whose root is a RecordingRoot.
    std::shared_ptr<RecordingRoot> showRoot() {
        window = platform::Window::make(platform::Screen::main().bounds());
        window->makeKeyAndVisible();
        auto root = std::make_shared<RecordingRoot>();
        window->setRootViewController(root);
        runTurn();
        return root;
    }

    // Embeds `child` in the root's view at `frame`, as the editors embed the catalogue.
    void embed(platform::ViewController& root, const std::shared_ptr<platform::ViewController>& child,
               const platform::Rect& frame) {
        root.addChildViewController(child);
        child->view()->setFrame(frame);
        root.view()->addSubview(child->view());
        child->didMoveToParentViewController(&root);
        runTurn();
    }

    std::shared_ptr<platform::Window> window;
};

}  // namespace cataloguetest
