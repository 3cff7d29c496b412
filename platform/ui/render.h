#pragma once
// Rendering a view tree into a bitmap (the capture the editors save and share, and the host's screenshot), and the
// text dump of a view tree (the host's "dump screen" and tests).
//
// What is drawn, for each layer from the back: the shadow (when its opacity is above 0), the background colour (with
// the corner radius), the contents image stretched over the bounds, the layer's own drawing (drawInContext; for a
// view's layer the view's draw() hook), the sublayers in order (clipped to the bounds, rounded by the corner radius,
// when masksToBounds / clipsToBounds), then the border. Hidden layers are skipped with their sublayers; opacity
// multiplies down the tree; transforms apply about the layer's centre. Layer animations do not change what is drawn,
// except on the screen (captureScreen): there a transition that holds the old look shows the sublayers of before it
// while it runs (layer.h).

#include "platform/graphics/image.h"
#include "platform/graphics/geometry.h"

#include <memory>
#include <string>

namespace platform {

class BitmapContext;
class Layer;
class View;

// Draws `layer` and its sublayers into `context`, with the layer's bounds origin at the context's current origin.
void renderLayer(const Layer& layer, BitmapContext& context);

// Renders `view` into an image of its bounds size at `scale` pixels per point (0: the main screen's scale), its
// pixels as the bitmap context drew them (no pass over the picture after the drawing). The image is transparent where
// nothing is drawn, unless `opaque` (then the background is black). The next rendering of the same pixel size draws
// into the last one's memory once nothing else holds that picture any more (BitmapContext::createReusing).
ImagePtr renderView(const View& view, double scale = 0, bool opaque = false);

// The screen as a person sees it: every visible window of the application, from the lowest level up, each at its
// frame, with the keyboard where it is drawn at the platform clock above the windows it lies above (keyboard.h), over
// a black background, at the screen's scale and size (the host's "screenshot"); its memory is reused as
// renderView's is.
ImagePtr captureScreen();

// One line per view, indented two spaces per level:
//   <ClassName>[ #<accessibility id>] (x, y, w, h)[ hidden][ alpha=0.5][ tag=3][ <describeExtra()>]
// Numbers are written in their shortest form ("60", "12.5").
std::string dumpViewTree(const View& view);
// A rectangle as the dump writes a frame: "(x, y, width, height)", numbers without trailing zeros and never "-0".
std::string dumpRect(const Rect& rect);

}  // namespace platform
