#pragma once
// The bare page of the benchmarks' floors (bench_pick.cpp, bench_history.cpp): a duktape heap of the build's engine
// running a page's own scripts on a minimal binding written for the benchmarks (a canvas and its 2D context as far as
// the avatar drawing needs them, a frame request, the viewport), drawn with cairo called directly, its canvas
// composited once into a bitmap of the web view's size. It shares no code with the platform's web view, page, script
// engine or drawing: the floor against which the system's pages are measured.

#include <cairo.h>
#include <duktape.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Stops the benchmark program with the reason.
[[noreturn]] void bareFail(const std::string& why);
// A file of the application bundle.
std::string readResource(const std::string& name);
// A page's scripts in order: its linked scripts, then its inline ones.
std::vector<std::string> pageScripts(const std::string& page);

// One page at a time.
class BarePage {
public:
    // A page of `width` by `height` points at `scale` pixels to a point, running `scripts` in order.
    BarePage(double width, double height, double scale, const std::vector<std::string>& scripts);
    ~BarePage();
    BarePage(const BarePage&) = delete;
    BarePage& operator=(const BarePage&) = delete;

    // Evaluates a script, compiled, and answers its value as text ("" for undefined and null); a script the page
    // refuses stops the program.
    std::string evaluate(const std::string& script);
    duk_context* context() { return ctx_; }
    // The picture: the frames the page asked for, each once, then its canvas composited into the view's bitmap (the
    // canvas covers the view, a pixel to a pixel).
    void draw();

    // How the view's bitmap compares with a picture of the same size in the same form (premultiplied, four bytes a
    // pixel in cairo's order, rows without gaps): the pixels that differ, the largest difference of a channel, and the
    // pixels the bare page painted.
    struct Comparison {
        long differing = 0;
        int worst = 0;
        long painted = 0;
    };
    Comparison compare(const std::uint8_t* pixels) const;
    int pixelWidth() const;
    int pixelHeight() const;

private:
    duk_context* ctx_ = nullptr;
    cairo_surface_t* view_ = nullptr;
    cairo_t* viewCr_ = nullptr;
};

}  // namespace bench
