#pragma once
// The base of the editors' screen tests: a fresh virtual clock and screen model, a temporary home with the seeded
// history file, the catalogue's resources, the selection state cleared before and after, the editor's first-run guide
// counted as seen, and a capture of the script calls the editor sends. The single and the pair editor's fixtures add
// how their editor is opened.

#include "app/general_data.h"
#include "tests/support/session_page_scripts.h"
#include "app/history_file.h"
#include "app/pn_alert_view.h"
#include "catalogue/catalogue_resources.h"
#include "editor/editor_core.h"
#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/image.h"
#include "platform/system/photo_album.h"
#include "platform/ui/layer.h"
#include "platform/ui/render.h"
#include "platform/web/web_view.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace editortest {

// Every selection-state field an editor touches goes back to its start value.
inline void resetSelectionState() {
    auto& data = GeneralData::sharedInstance();
    for (int s = 0; s < kPersonSlotCount; ++s) {
        const auto slot = static_cast<PersonSlot>(s);
        for (int k = 0; k < kPartCategoryCount; ++k) data.setCell(slot, k, std::nullopt);
        editor::clearPicks(slot, kPartCategoryCount - 1);
    }
    data.setEdit_ind(0);
    data.setTwo_ind(0);
    data.setTwo_type_ind(0);
    data.setTwo_op_ind(0);
    data.setS_ind(0);
    data.setSex_ind(0);
    editor::setKeptOutfit(1, {});
    editor::setKeptOutfit(0, {});
}

inline std::shared_ptr<PNAlertView> findPanel(const platform::View& view) {
    for (const auto& sub : view.subviews()) {
        if (auto panel = std::dynamic_pointer_cast<PNAlertView>(sub)) return panel;
        if (auto found = findPanel(*sub)) return found;
    }
    return nullptr;
}

class EditorScreenTest : public testsupport::UiTest {
protected:
    // `everLaunchedKey` and `firstLaunchKey` are the editor's guide keys.
    void setUpEditorScreen(const char* everLaunchedKey, const char* firstLaunchKey) {
        UiTest::SetUp();
        ASSERT_TRUE(platform::Home::set(home.path()).ok());
        platform::UserDefaults::resetStandard();
        // Guide seen already: the tests look at the editor itself.
        (void)platform::UserDefaults::standard()->setBool(everLaunchedKey, true);
        (void)platform::UserDefaults::standard()->setBool(firstLaunchKey, false);
        catalogue::registerCatalogueResources();
        resetSelectionState();
        ASSERT_TRUE(history_file::seed().ok());
    }
    // Call with the fixture's screens released.
    void tearDownEditorScreen() {
        window.reset();
        UiTest::TearDown();
        resetSelectionState();
        platform::UserDefaults::resetStandard();
        platform::Home::clear();
        ASSERT_TRUE(platform::Device::select("iphone5-ios7").ok());
    }

    // The script calls sent since the last clear.
    // The editor page's scripts: the JY-connect session's hidden page (its script package, the bridge page script
    // and the page calls) is left out.
    std::vector<std::string> scripts() const {
        std::vector<std::string> out;
        for (auto& s : log.messages("script")) {
            if (!testsupport::isSessionPageScript(s)) out.push_back(std::move(s));
        }
        return out;
    }
    void clearScripts() { log.clear(); }

    // The share panel on screen, or nullptr.
    std::shared_ptr<PNAlertView> sharePanel() const { return window ? findPanel(*window) : nullptr; }

    // A cover given up with its page went at once: no transition keeps showing it on `holder`.
    void expectCoverGoneAtOnce(const platform::View& holder) {
        for (const auto& key : holder.layer().animationKeys()) {
            const auto* t = dynamic_cast<const platform::Transition*>(holder.layer().animationForKey(key));
            EXPECT_FALSE(t && t->type == "moveIn") << "the cover still shows behind its transition";
        }
    }
    // A loading cover as a person sees it once its page has loaded: it has left the view tree, and `holder`'s layer
    // carries its transition (a 1.5-second move-in whose start and end progress are 0, added with no key), so the
    // screen keeps showing the cover until 1.5 s later and then what lies beneath. Its text layer has contents scale
    // 2. `cover` is the cover view, kept from before the load; call right after the load.
    void expectCoverShownForItsTransition(const platform::View& cover, const platform::View& holder) {
        EXPECT_EQ(cover.superview(), nullptr);
        const platform::Transition* transition = nullptr;
        for (const auto& key : holder.layer().animationKeys()) {
            const auto* t = dynamic_cast<const platform::Transition*>(holder.layer().animationForKey(key));
            if (t && t->type == "moveIn") {
                transition = t;
                EXPECT_EQ(key.front(), '#') << "added with no key";
            }
        }
        ASSERT_NE(transition, nullptr);
        EXPECT_EQ(transition->duration, 1.5);
        EXPECT_EQ(transition->startProgress, 0);
        EXPECT_EQ(transition->endProgress, 0);
        EXPECT_EQ(transition->subtype, "");
        int texts = 0;
        for (const auto& sub : cover.layer().sublayers()) {
            if (sub->className() != "TextLayer") continue;
            ++texts;
            EXPECT_EQ(sub->contentsScale, 2.0);
        }
        EXPECT_EQ(texts, 1);

        platform::ImagePtr look = platform::renderView(cover);
        ASSERT_NE(look, nullptr);
        // Of the pixels the cover paints whole, how many the screen shows otherwise.
        auto differing = [&](const platform::Image& screen, int* painted) {
            int count = 0;
            *painted = 0;
            for (int y = 0; y < look->pixelHeight(); ++y) {
                for (int x = 0; x < look->pixelWidth(); ++x) {
                    const platform::Rgba p = look->pixel(x, y);
                    if (p.a != 255) continue;
                    ++*painted;
                    count += !(screen.pixel(x, y) == p);
                }
            }
            return count;
        };
        int painted = 0;
        clock->advance(1.4);
        runTurn();
        platform::ImagePtr held = platform::captureScreen();
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(differing(*held, &painted), 0) << "the cover is still in sight 1.4 s after the load";
        EXPECT_GT(painted, 0);
        clock->advance(0.2);
        runTurn();
        platform::ImagePtr after = platform::captureScreen();
        EXPECT_GT(differing(*after, &painted), painted / 10) << "the cover is gone once its transition has ended";
    }

    // The photo album holds exactly one picture, a square of `side` pixels.
    static void expectOneSquarePhoto(int side) {
        auto photos = platform::savedPhotos();
        ASSERT_EQ(photos.size(), 1u);
        auto picture = platform::Image::fromFile(photos[0]);
        ASSERT_TRUE(picture);
        EXPECT_EQ((*picture)->pixelWidth(), side);
        EXPECT_EQ((*picture)->pixelHeight(), side);
    }

    testsupport::TempDir home;
    std::shared_ptr<platform::Window> window;
};

}  // namespace editortest
