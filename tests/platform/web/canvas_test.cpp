#include "platform/web/canvas.h"

#include "platform/graphics/context.h"
#include "platform/web/page.h"
#include "web_fixture.h"

#include <gtest/gtest.h>

#include <set>

using namespace platform;
using namespace webtest;

namespace {

class CanvasTest : public WebTest {
protected:
    std::shared_ptr<Page> page(const std::string& script) {
        auto made = Page::create("file:///pages/index.html");
        made->canvases().setViewport({40, 30}, 1);
        auto result = made->evaluate(script);
        EXPECT_TRUE(result.ok) << result.error;
        return made;
    }
    static constexpr const char* kCanvas =
        "var canvas = document.createElement('canvas'); canvas.width = 40; canvas.height = 30;"
        "document.body.appendChild(canvas); var ctx = canvas.getContext('2d');";
};

TEST_F(CanvasTest, CssColours) {
    struct Case {
        const char* text;
        std::optional<Color> color;
    } cases[] = {
        {"#f00", Color::rgba(1, 0, 0)},
        {"#00FF00", Color::rgba(0, 1, 0)},
        {"rgb(0, 0, 255)", Color::rgba(0, 0, 1)},
        {"rgba(255,255,255,0.5)", Color::rgba(1, 1, 1, 0.5)},
        {"white", Color::whiteColor()},
        {"transparent", Color::clear()},
        {"#12", std::nullopt},
        {"#gggggg", std::nullopt},
        {"rgb(1,2)", std::nullopt},
        {"no colour", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseCssColor(c.text), c.color) << c.text;
}

TEST_F(CanvasTest, AFramePaintsTheAttachedCanvasOncePerRequest) {
    auto p = page(std::string(kCanvas) +
                  "var frames = 0; function draw() { frames++; ctx.fillStyle = '#ff0000'; ctx.fillRect(0, 0, 20, 30);"
                  " ctx.beginPath(); ctx.arc(30, 15, 5, 0, Math.PI * 2); ctx.fillStyle = 'rgb(0,0,255)'; ctx.fill();"
                  " ctx.fillStyle = '#000'; ctx.font = 'bold 8px sans-serif'; ctx.fillText('Hi', 2, 10); }"
                  "requestAnimationFrame(draw); requestAnimationFrame(draw);");
    ImagePtr image = p->canvases().renderFrame(1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(15, 25), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(image->pixel(30, 15), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(image->pixel(38, 2).a, 0);  // nothing drawn there
    EXPECT_EQ(p->evaluate("frames").text, "2");
    // No new request: the next picture runs nothing and shows the same.
    ImagePtr again = p->canvases().renderFrame(1);
    EXPECT_EQ(p->evaluate("frames").text, "2");
    EXPECT_EQ(again->rgba(), image->rgba());
}

// Whatever a frame that throws did to the canvas (drawn on it, resized it, or drawn on it outside the frame before),
// the picture stays the last good one until a frame finishes again.
TEST_F(CanvasTest, AFrameThatThrowsKeepsTheLastGoodPicture) {
    const char* breaks[] = {
        "requestAnimationFrame(function () { ctx.clearRect(0,0,40,30); ctx.fillStyle = 'red';"
        " ctx.fillRect(0,0,10,10); throw new Error('broken part'); });",
        "canvas.style.width = '40px'; canvas.style.height = '30px';"  // its box stays, whatever its pixels
        "requestAnimationFrame(function () { canvas.width = 20; ctx.fillRect(0,0,5,5); throw new Error('broken part'); });",
        "ctx.fillStyle = 'blue'; ctx.fillRect(0,0,40,30);"
        "requestAnimationFrame(function () { throw new Error('broken part'); });",
    };
    for (const char* broken : breaks) {
        SCOPED_TRACE(broken);
        auto p = page(std::string(kCanvas) +
                      "requestAnimationFrame(function () { ctx.fillStyle = 'green'; ctx.fillRect(0,0,40,30); });");
        ImagePtr good = p->canvases().renderFrame(1);
        ASSERT_TRUE(good);
        ASSERT_TRUE(p->evaluate(broken).ok);
        ImagePtr after = p->canvases().renderFrame(1);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->rgba(), good->rgba());
        auto console = messages("console");
        ASSERT_FALSE(console.empty());
        EXPECT_NE(console.back().find("script error: Error: broken part"), std::string::npos);
        // The next frame that finishes shows what is on the canvas then.
        ASSERT_TRUE(p->evaluate("requestAnimationFrame(function () { ctx.fillStyle = 'red'; ctx.fillRect(0,0,2,2); });").ok);
        ImagePtr next = p->canvases().renderFrame(1);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->pixel(1, 1), (Rgba{255, 0, 0, 255}));
        EXPECT_NE(next->rgba(), good->rgba());
    }
}

// The page's drawError: the first error of its last frame that ran callbacks, kept through frames with nothing due
// and cleared by a frame whose callbacks all return. settleFrame runs the frame as the next picture would and answers
// whether a shown canvas holds a picture: one with a 2D context does (blank until drawn on), one without, or one that
// is not shown, does not.
TEST_F(CanvasTest, TheDrawErrorIsTheLastFrameThatRanAndSettlingTellsWhetherAPictureShows) {
    auto p = page("var canvas = document.createElement('canvas'); document.body.appendChild(canvas); var ctx;");
    EXPECT_FALSE(p->canvases().settleFrame());  // no context: no picture
    EXPECT_FALSE(p->canvases().drawError());
    ASSERT_TRUE(p->evaluate("requestAnimationFrame(function () { ctx = canvas.getContext('2d'); ctx.fillRect(0,0,4,4); });"
                            "requestAnimationFrame(function () { throw new Error('first'); });"
                            "requestAnimationFrame(function () { throw new Error('second'); });").ok);
    (void)p->canvases().settleFrame();
    ASSERT_TRUE(p->canvases().drawError());
    EXPECT_EQ(p->canvases().drawError()->rfind("Error: first", 0), 0u) << *p->canvases().drawError();
    (void)p->canvases().settleFrame();  // nothing due: the failure stands
    ASSERT_TRUE(p->canvases().drawError());
    EXPECT_EQ(p->canvases().drawError()->rfind("Error: first", 0), 0u) << *p->canvases().drawError();
    ASSERT_TRUE(p->evaluate("requestAnimationFrame(function () { ctx.fillRect(0,0,4,4); });").ok);
    EXPECT_TRUE(p->canvases().settleFrame());
    EXPECT_FALSE(p->canvases().drawError());
    // What settling drew is the next picture: nothing more runs for it.
    ASSERT_TRUE(p->evaluate("var again = 0; requestAnimationFrame(function () { again++; });").ok);
    EXPECT_TRUE(p->canvases().settleFrame());
    ASSERT_TRUE(p->canvases().renderFrame(1));
    EXPECT_EQ(p->evaluate("again").text, "1");
    ASSERT_TRUE(p->evaluate("canvas.style.display = 'none'").ok);
    EXPECT_FALSE(p->canvases().settleFrame());
    EXPECT_FALSE(p->canvases().drawError());
}

// A page that clears its canvas at the start of each frame draws each frame on the bitmap the frame before last
// showed (the two exchanged, not copied); whatever a frame does (fails, draws without clearing, clears inside a saved
// state, keeps a transform from before), each picture is the canvas as the last frame that finished left it.
TEST_F(CanvasTest, FramesThatClearFirstShowTheLastFinishedFrame) {
    auto p = page(std::string(kCanvas) +
                  "function frame(draw) { requestAnimationFrame(function () { ctx.clearRect(0, 0, 40, 30); draw(); }); }"
                  "function box(colour, x, y, w, h) { ctx.fillStyle = colour; ctx.fillRect(x, y, w, h); }");
    struct Step {
        const char* script;
        Rgba at1010, at3020;  // the picture at (10, 10) and (30, 20) afterwards
    } steps[] = {
        {"frame(function () { box('red', 0, 0, 40, 30); });", {255, 0, 0, 255}, {255, 0, 0, 255}},
        {"frame(function () { box('blue', 0, 0, 20, 30); });", {0, 0, 255, 255}, {0, 0, 0, 0}},
        {"frame(function () { box('green', 0, 0, 40, 30); throw new Error('broken'); });", {0, 0, 255, 255}, {0, 0, 0, 0}},
        // Not cleared: the failed frame's green is still on the canvas.
        {"requestAnimationFrame(function () { box('red', 0, 0, 20, 15); });", {255, 0, 0, 255}, {0, 128, 0, 255}},
        {"frame(function () { box('blue', 25, 15, 10, 10); });", {0, 0, 0, 0}, {0, 0, 255, 255}},
        // Cleared inside a saved state and under a clip: kept as a copy instead.
        {"requestAnimationFrame(function () { ctx.save(); ctx.beginPath(); ctx.rect(0, 0, 40, 30); ctx.clip();"
         " ctx.clearRect(0, 0, 40, 30); box('red', 0, 0, 40, 30); ctx.restore(); });", {255, 0, 0, 255}, {255, 0, 0, 255}},
        // A transform kept from before the frame goes on applying on the other bitmap.
        {"ctx.translate(20, 0); requestAnimationFrame(function () { ctx.clearRect(-20, 0, 40, 30);"
         " box('blue', 0, 0, 20, 30); });", {0, 0, 0, 0}, {0, 0, 255, 255}},
        {"requestAnimationFrame(function () { ctx.clearRect(-20, 0, 40, 30); box('green', -20, 0, 20, 30);"
         " throw new Error('broken'); });", {0, 0, 0, 0}, {0, 0, 255, 255}},
        {"requestAnimationFrame(function () { ctx.clearRect(-20, 0, 40, 30); box('red', -20, 0, 20, 30); });",
         {255, 0, 0, 255}, {0, 0, 0, 0}},
        // A resize between frames.
        {"ctx.translate(-20, 0); canvas.width = 40; frame(function () { box('blue', 0, 0, 40, 30); });",
         {0, 0, 255, 255}, {0, 0, 255, 255}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.script);
        ASSERT_TRUE(p->evaluate(step.script).ok);
        ImagePtr picture = p->canvases().renderFrame(1);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->pixel(10, 10), step.at1010);
        EXPECT_EQ(picture->pixel(30, 20), step.at3020);
    }
}

TEST_F(CanvasTest, DetachedOrEmptyPagesDrawNothing) {
    EXPECT_FALSE(page("1")->canvases().renderFrame(1));
    auto detached = page("var c = document.createElement('canvas'); var x = c.getContext('2d'); x.fillRect(0,0,5,5);");
    EXPECT_FALSE(detached->canvases().renderFrame(1));
    auto hidden = page(std::string(kCanvas) + "ctx.fillRect(0,0,5,5); canvas.style.display = 'none';");
    EXPECT_FALSE(hidden->canvases().renderFrame(1));
}

TEST_F(CanvasTest, PlacementTransformsStateAndImages) {
    Rgba red{255, 0, 0, 255};
    auto image = Image::fromRgba(2, 2, std::vector<std::uint8_t>(16, 0));
    ASSERT_TRUE(image);
    std::vector<std::uint8_t> px;
    for (int i = 0; i < 4; ++i) px.insert(px.end(), {255, 0, 0, 255});
    auto redImage = Image::fromRgba(2, 2, px);
    auto png = (*redImage)->encodePng();
    ASSERT_TRUE(png);
    std::string url = writePage("dot.png", std::string(png->view()));
    auto p = Page::create(url);
    p->canvases().setViewport({40, 30}, 1);
    auto result = p->evaluate(
        std::string(kCanvas) +
        "canvas.style.left = '10px'; canvas.style.width = '20px'; canvas.style.height = '15px';"
        "ctx.save(); ctx.translate(20, 0); ctx.fillStyle = 'blue'; ctx.fillRect(0, 0, 20, 30); ctx.restore();"
        "ctx.fillRect(0, 0, 4, 4);"  // restored: black again, untranslated
        "var img = new Image(); img.src = 'dot.png'; ctx.drawImage(img, 0, 20, 10, 10);"
        "ctx.globalAlpha = 2; ctx.globalAlpha");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.text, "1");  // an alpha out of range is ignored
    ImagePtr frame = p->canvases().renderFrame(1);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pixel(25, 5), (Rgba{0, 0, 255, 255}));   // the right half, halved in size, moved by 10
    EXPECT_EQ(frame->pixel(11, 1), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(frame->pixel(12, 13), red);
    EXPECT_EQ(frame->pixel(5, 5).a, 0);                       // left of the canvas
    EXPECT_EQ(frame->pixel(15, 20).a, 0);                     // below it
}

TEST_F(CanvasTest, ScrollingMovesTheCanvasesThatAreNotFixed) {
    // A red canvas on the page at y 20 and a blue one fixed at the viewport's top, each 40 x 10.
    auto p = page("function bar(colour, top, fixed) {"
                  "  var c = document.createElement('canvas'); c.width = 40; c.height = 10; c.style.top = top + 'px';"
                  "  if (fixed) c.style.position = 'fixed';"
                  "  document.body.appendChild(c); var x = c.getContext('2d'); x.fillStyle = colour;"
                  "  x.fillRect(0, 0, 40, 10); }"
                  "bar('red', 20, false); bar('blue', 0, true);");
    ImagePtr still = p->canvases().renderFrame(1);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->pixel(5, 25), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(still->pixel(5, 5), (Rgba{0, 0, 255, 255}));
    p->setScrollPosition({0, 15});
    ImagePtr scrolled = p->canvases().renderFrame(1);
    ASSERT_TRUE(scrolled);
    EXPECT_EQ(scrolled->pixel(5, 10), (Rgba{255, 0, 0, 255}));  // page y 25
    EXPECT_EQ(scrolled->pixel(5, 25).a, 0);                      // page y 40: below the red canvas
    EXPECT_EQ(scrolled->pixel(5, 5), (Rgba{0, 0, 255, 255}));   // the fixed one stays, on top
}

TEST_F(CanvasTest, ALongPathArrivesWhole) {
    // 3,000 steps along one square's edges, then a second square: the whole path is kept (its end draws the second
    // square), and it is still there for a stroke after the fill.
    auto p = page(std::string(kCanvas) +
                  "ctx.beginPath(); ctx.moveTo(2, 2);"
                  "for (var i = 1; i <= 3000; i++) ctx.lineTo(2 + 10 * (i % 2), 2 + 10 * i / 3000);"
                  "ctx.lineTo(2, 12); ctx.closePath();"
                  "ctx.moveTo(25, 15); ctx.lineTo(35, 15); ctx.lineTo(35, 25); ctx.lineTo(25, 25); ctx.closePath();"
                  "ctx.fillStyle = 'red'; ctx.fill(); ctx.strokeStyle = 'blue'; ctx.lineWidth = 2; ctx.stroke();");
    ImagePtr image = p->canvases().renderFrame(1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(30, 20), (Rgba{255, 0, 0, 255}));  // inside the second square
    EXPECT_EQ(image->pixel(30, 15), (Rgba{0, 0, 255, 255}));  // its stroked edge
    EXPECT_EQ(image->pixel(20, 5).a, 0);                      // between the two
}

TEST_F(CanvasTest, AnEllipseIsTheOutlineOfItsPointsAsLinesWouldDrawIt) {
    // The native side works out an ellipse's outline: it must draw exactly what the outline's points added with
    // lineTo draw (the script below adds them as the context once did itself), the current point included.
    static constexpr const char* kOutline =
        "function outline(ctx, x, y, rx, ry, rotation, start, end, anticlockwise) {"
        "  var sweep = end - start, full = 2 * Math.PI;"
        "  if (!anticlockwise && sweep < 0) sweep = sweep % full + full;"
        "  if (anticlockwise && sweep > 0) sweep = sweep % full - full;"
        "  if (Math.abs(end - start) >= full) sweep = anticlockwise ? -full : full;"
        "  var steps = Math.max(8, Math.ceil(Math.abs(sweep) / full * 48));"
        "  var cos = Math.cos(rotation), sin = Math.sin(rotation);"
        "  for (var i = 0; i <= steps; i++) {"
        "    var a = start + sweep * i / steps, px0 = rx * Math.cos(a), py0 = ry * Math.sin(a);"
        "    ctx.lineTo(x + px0 * cos - py0 * sin, y + px0 * sin + py0 * cos);"
        "  }"
        "}";
    const char* drawings[] = {
        "E(20, 15, 12, 8, 0, 0, 2 * Math.PI); ctx.fill();",
        "E(20, 15, 14, 6, 0.7, 0.3, 4, false); ctx.lineWidth = 1.5; ctx.stroke();",
        "E(20, 15, 10, 10, 0, 1, -2, true); ctx.lineTo(5, 5); ctx.fill();",
        "E(14, 15, 9, 12, 0.2, 0, 7); E(26, 15, 9, 12, -0.2, 0, 7); ctx.fill('evenodd');",
        "ctx.moveTo(2, 2); E(20, 15, 8, 5, 0, 0, Math.PI); ctx.quadraticCurveTo(30, 28, 38, 2); ctx.stroke();",
        "E(1e300, 0, 1e300, 1e300, 0, 0, 7); ctx.fill(); ctx.beginPath(); E(20, 15, 5, 5, 0, 0, 7); ctx.fill();",
    };
    for (const char* drawing : drawings) {
        std::string natively = drawing, scripted = drawing;
        for (std::string* text : {&natively, &scripted}) {
            const std::string call = text == &natively ? "ctx.ellipse(" : "outline(ctx, ";
            for (std::size_t at = text->find("E("); at != std::string::npos; at = text->find("E(", at + call.size()))
                text->replace(at, 2, call);
        }
        const std::string setup = std::string(kCanvas) + kOutline + "ctx.fillStyle = 'red'; ctx.beginPath();";
        ImagePtr expected = page(setup + scripted)->canvases().renderFrame(1);
        ImagePtr drawn = page(setup + natively)->canvases().renderFrame(1);
        ASSERT_TRUE(expected && drawn) << drawing;
        int differing = 0, painted = 0;
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 40; ++x) {
                differing += drawn->pixel(x, y) != expected->pixel(x, y);
                painted += expected->pixel(x, y).a != 0;
            }
        }
        EXPECT_EQ(differing, 0) << drawing;
        EXPECT_GT(painted, 20) << drawing;
    }
}

// A quadratic curve starts at the current point, wherever the operation before it left it: the end of a line, a
// curve, an arc or an ellipse's outline, a rectangle's corner; a closed path leaves it where it was.
TEST_F(CanvasTest, AQuadraticCurveStartsAtTheCurrentPoint) {
    struct Case {
        const char* before;
        const char* point;  // the current point after it, as the page works it out
    } cases[] = {
        {"ctx.moveTo(3, 4); ctx.lineTo(30, 6);", "[30, 6]"},
        {"ctx.moveTo(3, 4); ctx.bezierCurveTo(10, 30, 20, 0, 33, 12);", "[33, 12]"},
        {"ctx.arc(20, 15, 8, 0.3, 2.1);", "[20 + 8 * Math.cos(2.1), 15 + 8 * Math.sin(2.1)]"},
        {"ctx.arc(20, 15, 8, 0.3, 9, true);", "[20 + 8 * Math.cos(9), 15 + 8 * Math.sin(9)]"},
        {"ctx.ellipse(20, 15, 12, 6, 0.4, 0, 2);",
         "(function () { var a = 2, px = 12 * Math.cos(a), py = 6 * Math.sin(a), c = Math.cos(0.4), s = Math.sin(0.4);"
         " return [20 + px * c - py * s, 15 + px * s + py * c]; })()"},
        {"ctx.rect(5, 6, 20, 10);", "[5, 6]"},
        {"ctx.moveTo(3, 4); ctx.lineTo(30, 6); ctx.closePath();", "[30, 6]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        const std::string setup = std::string(kCanvas) + "ctx.strokeStyle = 'blue'; ctx.lineWidth = 1.5; ctx.beginPath();" +
                                  c.before;
        ImagePtr curved = page(setup + "ctx.quadraticCurveTo(8, 28, 36, 26); ctx.stroke();")->canvases().renderFrame(1);
        ImagePtr cubic = page(setup + "var p = " + c.point + ", x0 = p[0], y0 = p[1];"
                                      "ctx.bezierCurveTo(x0 + 2 / 3 * (8 - x0), y0 + 2 / 3 * (28 - y0),"
                                      " 36 + 2 / 3 * (8 - 36), 26 + 2 / 3 * (28 - 26), 36, 26); ctx.stroke();")
                              ->canvases().renderFrame(1);
        ASSERT_TRUE(curved && cubic);
        EXPECT_TRUE(curved->rgba() == cubic->rgba());
    }
}

TEST_F(CanvasTest, AHugeArcDrawsNothingAndTakesNoTime) {
    auto p = page(std::string(kCanvas) + "ctx.fillStyle = 'red'; ctx.beginPath(); ctx.arc(0, 0, 1e300, 0, 6); ctx.fill();"
                                         "ctx.beginPath(); ctx.arc(10, 10, 5, 0, 7); ctx.fill();"
                                         "ctx.scale(1e200, 1e200); ctx.beginPath(); ctx.arc(30, 20, 3, 0, 7); ctx.fill();");
    ImagePtr image = p->canvases().renderFrame(1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(30, 25).a, 0);
    EXPECT_EQ(image->pixel(10, 10), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(image->pixel(30, 20), (Rgba{255, 0, 0, 255}));  // the huge scale was ignored
}

TEST_F(CanvasTest, LimitsAreScriptErrors) {
    auto p = Page::create("about:blank");
    auto big = p->evaluate("var c = document.createElement('canvas'); c.width = 100000; c.height = 100000; c.getContext('2d')");
    EXPECT_FALSE(big.ok);
    EXPECT_NE(big.error.find("RangeError"), std::string::npos);
    auto together = p->evaluate("var a = document.createElement('canvas'); a.width = 4000; a.height = 4000; a.getContext('2d');"
                                "var b = document.createElement('canvas'); b.width = 1000; b.height = 1000; b.getContext('2d')");
    EXPECT_FALSE(together.ok);
    EXPECT_NE(together.error.find("too large"), std::string::npos);
    p->evaluate("a.width = 10");  // a smaller first canvas leaves room
    EXPECT_TRUE(p->evaluate("b.getContext('2d'); 1").ok);
    auto many = p->evaluate("for (var i = 0; i < 40; i++) document.createElement('canvas').getContext('2d');");
    EXPECT_FALSE(many.ok);
    EXPECT_NE(many.error.find("too many canvases"), std::string::npos);
    // A path kept without end: a script error once it passes its limit; beginPath starts afresh.
    auto endless = p->evaluate("var x = b.getContext('2d'); for (var i = 0; i < 120000; i++) x.ellipse(5, 5, 1, 1, 0, 0, 1);");
    EXPECT_FALSE(endless.ok);
    EXPECT_NE(endless.error.find("RangeError: canvas: the path is too long"), std::string::npos) << endless.error;
    EXPECT_TRUE(p->evaluate("x.beginPath(); x.rect(0, 0, 1, 1); x.fill(); 1").ok);
}

}  // namespace
