// The drawing script the avatar pages, the history page and the thumbnails share (resources/avatar_draw.js): every
// kind of part looks different for different ids and the same every time, and a page draws only when a picture is
// taken, once for any number of changes before it.

#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/web/canvas.h"
#include "platform/web/page.h"
#include "tests/platform/web/web_fixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

namespace {

class AvatarDrawingTest : public webtest::WebTest {
protected:
    std::shared_ptr<Page> drawingPage() {
        auto made = Page::create("about:blank");
        auto path = Bundle::main().pathForResource("avatar_draw", "js");
        EXPECT_TRUE(path);
        auto script = readFile(*path, kMaxPageFileLength);
        EXPECT_TRUE(script);
        auto loaded = made->evaluate(script->view(), "avatar_draw.js");
        EXPECT_TRUE(loaded.ok) << loaded.error;
        made->canvases().setViewport({80, 60}, 1);
        made->evaluate("var canvas = document.createElement('canvas'); canvas.width = 80; canvas.height = 60;"
                       "document.body.appendChild(canvas); var ctx = canvas.getContext('2d');");
        return made;
    }
    std::vector<std::uint8_t> thumbnail(Page& page, const std::string& kind, int id) {
        auto result = page.evaluate("ctx.clearRect(0, 0, 80, 60); AvatarDraw.thumbnail(ctx, '" + kind + "', " +
                                    std::to_string(id) + ", 80, 60)");
        EXPECT_TRUE(result.ok) << kind << " " << id << ": " << result.error;
        ImagePtr image = page.canvases().renderFrame(1);
        return image ? std::vector<std::uint8_t>(image->rgba().begin(), image->rgba().end()) : std::vector<std::uint8_t>();
    }
};

TEST_F(AvatarDrawingTest, EveryKindDrawsTwoIdsDifferentlyAndOneIdAlike) {
    auto page = drawingPage();
    const char* kinds[] = {"hair", "face", "eyebrow", "eye", "mouth", "nose", "feature", "glass", "cloth", "hat",
                           "hobby", "background", "express", "bubble"};
    for (const char* kind : kinds) {
        auto a = thumbnail(*page, kind, 20001);
        auto b = thumbnail(*page, kind, 20002);
        ASSERT_FALSE(a.empty()) << kind;
        EXPECT_NE(a, b) << kind;
        EXPECT_EQ(a, thumbnail(*page, kind, 20001)) << kind;
    }
    auto unknown = page->evaluate("AvatarDraw.thumbnail(ctx, 'tail', 1, 80, 60)");
    EXPECT_FALSE(unknown.ok);
}

TEST_F(AvatarDrawingTest, APageDrawsOnceForManyChangesWhenThePictureIsTaken) {
    auto page = drawingPage();
    page->evaluate("var drawings = 0;"
                   "function draw(c, w, h) { drawings++; AvatarDraw.scene(c, [{ sexual: 1, hair: 5, face: 1, cloth: 2,"
                   " background: 3, bubble: 1, bubbleLines: ['Hi', 'there'] }], 0, 0, w, h); }"
                   "for (var i = 0; i < 50; i++) redrawPage(draw);");
    EXPECT_EQ(page->evaluate("drawings").text, "0");  // nothing is drawn before a picture is asked for
    ImagePtr picture = page->canvases().renderFrame(1);
    ASSERT_TRUE(picture);
    EXPECT_EQ(page->evaluate("drawings").text, "1");
    EXPECT_TRUE(picture->isOpaque());  // the background covers the whole view
}

}  // namespace
