/*
 * Builds the share menu, lays it out, slides it in and out, and turns a tap on an icon into a
 * share. `build()` makes one icon, one label and one key per list entry, and the layout pass, the
 * drawing and the tap handling rely on that shared indexing and on the type stored in each icon's
 * tag. `showInView` must put the sheet under a cover before layout, since the panel's place is
 * reckoned from its parent's height. Both a choice and a tap on the cover end in `dismiss()`,
 * which removes the cover and runs the completion once the animation has finished.
 */
#include "share/platforms/share_menu.h"

#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/graphics/context.h"
#include "platform/graphics/font.h"
#include "platform/graphics/image.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view_controller.h"
#include "share/client/data_manager.h"
#include "share/client/ravazivu_data.h"
#include "share/platforms/controller_service.h"
#include "share/platforms/share_config.h"
#include "share/platforms/sns_platform.h"
#include "share/platforms/ui_helper.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kNotAKeyMessage =
    "shareToSnsNames error!! You should set NSString in the snsNames, like "
    "@[RZShareToSina,RZShareToKestrel,RZShareToPlaza]";
constexpr const char* kPanelImage = "RAVazivuSDKResourcesNew.bundle/Buttons/ZAZ_actionsheet_panel";
constexpr double kIconLift = 8;       // the icon sits this far above its row line
constexpr double kLabelDrop = 47;     // the name sits this far below the row line
constexpr double kLabelInset = 5;     // and this far right of the icon
constexpr double kLabelWidth = 70;
constexpr double kLabelHeight = 20;
constexpr double kLabelFontSize = 11;
constexpr double kReserveExtra = 90;  // added to the status bar's thickness
// The search starts here and only adds columns, so even a single icon is laid out in a grid of
// four columns.
constexpr int kFirstColumnTry = 4;
constexpr int kShareMenuClosedType = 10;

// Orientations 3 and 4 are the landscape ones; any other value is treated as portrait.
bool isLandscape(int orientation) { return orientation == 3 || orientation == 4; }

int statusBarOrientation() { return static_cast<int>(platform::Application::shared().statusBarOrientation()); }

// The main screen's size, width and height swapped in landscape.
platform::Size orientedSize(platform::Size size) {
    // Expects the portrait size: 320 x 480 becomes 480 x 320 in landscape, and a size that had
    // already been turned would be turned back.
    return isLandscape(statusBarOrientation()) ? platform::Size{size.height, size.width} : size;
}

// The status bar's thickness (its height in portrait, its width turned on its side in landscape).
double statusBarThickness() {
    platform::Rect bar = platform::Application::shared().statusBarFrame();
    // The shorter side is the thickness in either position: 320 x 20 and 20 x 480 both give 20,
    // and an empty frame gives 0.
    return std::min(bar.width(), bar.height());
}

}  // namespace

// Starts at four columns and adds one at a time until reserve plus rows fits both the frame's
// height and the limit, or the column floor is reached. For 17 icons in a 320 x 460 frame with
// reserve 110 and limit 430, four columns need 5 rows and a total of 510, which is too high. Five
// columns need 4 rows and a total of 430, which fits, but 320 / 5 = 64 is raised to 70, so the
// panel is 320 high and the content 350 wide.
RAVazivuShareMenuGrid RAVazivuIconActionSheet::gridFor(std::size_t count, platform::Size appFrame, double reserve,
                                                       double limit) {
    RAVazivuShareMenuGrid grid;
    // Division rounded up: 17 icons in 4 columns give 20 / 4 = 5 rows, and no icons give 0 rows.
    auto rowsFor = [count](int columns) { return static_cast<int>((count + columns - 1) / columns); };
    grid.columns = kFirstColumnTry;
    grid.columnWidth = appFrame.width / grid.columns;
    grid.rows = rowsFor(grid.columns);
    double total = reserve + grid.rows * kRAVazivuShareMenuCell;
    // The loop must end because each added column narrows the width until it drops below the
    // floor.
    while (total > appFrame.height || total > limit) {
        ++grid.columns;
        grid.rows = rowsFor(grid.columns);
        total = reserve + grid.rows * kRAVazivuShareMenuCell;
        grid.columnWidth = appFrame.width / grid.columns;
        // The floor wins over the height: the search stops here even if the total is still too
        // high. Rows and total were already renewed for this column count, so the panel height
        // matches the columns returned.
        if (grid.columnWidth < kRAVazivuShareMenuMinColumn) {
            grid.columnWidth = kRAVazivuShareMenuMinColumn;
            break;
        }
    }
    // Taking the reserve off again leaves rows x 80, the height of the icons alone.
    grid.panelHeight = total - reserve;
    // Every column keeps the width found; a grid wider than the frame widens the content so it can be scrolled to.
    grid.contentWidth = std::max(appFrame.width, grid.columns * grid.columnWidth);
    return grid;
}

// The list has to be stored before `build()`, which reads it. `build()` cannot move into the
// constructor, because it calls `shared_from_this()`, which needs an owning shared pointer to
// exist. The 200 x 200 frame only lasts until the first layout.
std::shared_ptr<RAVazivuIconActionSheet> RAVazivuIconActionSheet::initWithItems(platform::Array items,
                                                                                ButtonHandler handler) {
    auto sheet = std::make_shared<RAVazivuIconActionSheet>(platform::Rect{0, 0, 200, 200});
    sheet->snsNames_ = std::move(items);
    sheet->actionSheetHandler_ = std::move(handler);
    sheet->build();
    return sheet;
}

std::shared_ptr<RAVazivuIconActionSheet> RAVazivuIconActionSheet::initWithItems(const std::vector<std::string>& keys,
                                                                                ButtonHandler handler) {
    platform::Array items;
    for (const auto& key : keys) items.emplace_back(key);
    return initWithItems(std::move(items), std::move(handler));
}

// Runs once per sheet and appends to `icons_`, `labels_` and `keys_`. Frames are left to
// `layoutSubviews`, which knows the orientation and the column width.
void RAVazivuIconActionSheet::build() {
    setBackgroundColor(platform::Color::clear());
    background_ = platform::ImageView::make();
    if (RAVazivuConfigInternal::shareInstance().socialTheme() != 0) {
        background_->setBackgroundColor(platform::Color::whiteColor());
    } else {
        // The panel's rounded top keeps its shape; the rest stretches to the menu's size.
        auto panel = RAVazivuUIHelper::resourceImage(kPanelImage);
        // A missing image is passed on as null, leaving the panel without a picture until the grid
        // lines are drawn.
        background_->setImage(panel ? panel->stretchableImage(0, 30) : panel);
    }
    background_->setUserInteractionEnabled(true);

    scroll_ = platform::ScrollView::make();
    scroll_->setShowsHorizontalScrollIndicator(true);
    scroll_->setContentSize({0, 0});
    scroll_->setPagingEnabled(true);
    scroll_->setScrollEnabled(true);
    scroll_->setIndicatorStyle(platform::ScrollIndicatorStyle::White);
    scroll_->addSubview(background_);
    addSubview(scroll_);

    auto& registry = RAVazivuSnsPlatformManager::sharedInstance();
    for (std::size_t index = 0; index < snsNames_.size(); ++index) {
        // An entry that is not a text is reported but still gets an icon, a label and an empty
        // key; skipping it would shift every later index away from `snsNames_`.
        const std::string* key = snsNames_[index].stringIf();
        if (!key) platform::consoleLog(kNotAKeyMessage);
        keys_.push_back(key ? *key : std::string());
        auto descriptor = registry.getSnsPlatformWithName(snsNames_[index]);
        // Type 0 stands for an entry with no registered platform, so its icon gets tag 100 and has
        // no picture.
        const int type = descriptor ? descriptor->shareToType() : 0;

        auto icon = platform::Button::make(platform::ButtonType::Custom);
        if (descriptor) icon->setImage(RAVazivuUIHelper::resourceImage(descriptor->bigImageName()));
        // The tag carries the share type to the tap handler: type 12 gives icon tag 112 and,
        // below, label tag 212.
        icon->setTag(type + kRAVazivuShareMenuIconTagBase);
        // The recognizer hangs on an icon the sheet itself holds, so a strong pointer in its
        // callback would keep the sheet alive in a cycle.
        std::weak_ptr<RAVazivuIconActionSheet> weak = self();
        auto tapRecognizer = std::make_shared<platform::TapGestureRecognizer>();
        tapRecognizer->addTarget(this, "actionToSnsButton:", [weak](platform::GestureRecognizer& recognizer) {
            auto sheet = weak.lock();
            if (sheet && recognizer.view()) sheet->actionToSnsButton(*recognizer.view());
        });
        icon->addGestureRecognizer(tapRecognizer);
        scroll_->addSubview(icon);
        icons_.push_back(icon);

        auto label = platform::Label::make({0, 0, kLabelWidth, kLabelHeight});
        label->setBackgroundColor(platform::Color::clear());
        label->setTextAlignment(platform::TextAlignment::Center);
        label->setFont(platform::Font::systemFont(kLabelFontSize));
        label->setTag(type + kRAVazivuShareMenuLabelTagBase);
        // Names stay hidden until the layout pass has given them a place.
        label->setHidden(true);
        if (descriptor) label->setText(ravazivuLocalized(descriptor->displayName()));
        scroll_->addSubview(label);
        labels_.push_back(label);
    }
}

std::shared_ptr<RAVazivuIconActionSheet> RAVazivuIconActionSheet::self() {
    return std::static_pointer_cast<RAVazivuIconActionSheet>(shared_from_this());
}

// The parent counts as the cover only if it carries the cover's tag, so a sheet placed directly in
// some other view yields null and `dismiss()` will not remove that view.
platform::View* RAVazivuIconActionSheet::cover() const {
    platform::View* parent = superview();
    return parent && parent->tag() == kRAVazivuShareMenuCoverTag ? parent : nullptr;
}

// The order matters: the cover is sized first, then the panel is placed by the cover's height,
// then the grid block restyles the model label, and only then are icons and names placed and the
// lines drawn.
void RAVazivuIconActionSheet::layoutSubviews() {
    const int orientation = statusBarOrientation();
    const double thickness = statusBarThickness();
    const double reserve = thickness + kReserveExtra;
    // The limit is the reserve plus 320 or 240, so against it the column search is really allowing
    // four rows of 80 in portrait and three otherwise.
    const double limit = thickness + kReserveExtra + (orientation == 1 || orientation == 2 ? 320 : 240);
    const platform::Size appFrame = orientedSize(platform::Screen::main().applicationFrame().size);

    // The cover takes the whole of its parent, turned with the orientation.
    platform::View* parent = superview();
    if (parent && parent->superview()) {
        platform::Rect g = parent->superview()->frame();
        // Only a frame taller than wide is used: 320 x 480 makes the cover 480 x 320 in landscape.
        // A frame that is already wide or square leaves the cover as it is.
        if (g.height() > g.width()) {
            parent->setFrame(isLandscape(orientation) ? platform::Rect{0, 0, g.height(), g.width()}
                                                      : platform::Rect{0, 0, g.width(), g.height()});
        }
    }

    grid_ = gridFor(snsNames_.size(), appFrame, reserve, limit);
    const double panel = grid_.panelHeight;
    const double parentHeight = parent ? parent->frame().height() : appFrame.height;
    // Rests the panel on the parent's bottom edge: a panel 320 high in a parent of 480 starts at y
    // = 160. This replaces any centre set by the slide.
    setFrame({0, parentHeight - panel, appFrame.width, panel});
    background_->setFrame({0, 0, grid_.contentWidth, panel});
    scroll_->setFrame({0, 0, appFrame.width, appFrame.height});
    scroll_->setContentSize({grid_.contentWidth, panel});

    auto& config = RAVazivuConfigInternal::shareInstance();
    // Never added to a view; it only carries font, colour, alignment, size and hidden state from
    // the grid block to the real labels, so the block has to run before the loop below.
    platform::Label model;  // the look every name takes; the configuration's grid block may restyle it
    model.setTextAlignment(platform::TextAlignment::Center);
    model.setFont(platform::Font::systemFont(kLabelFontSize));
    model.setTextColor(platform::Color::white(1.0 / 3));
    // Cleared first so that a block since removed, or a context that cannot be made, does not
    // leave the previous layout's drawing on show.
    ownDrawing_.reset();
    if (config.gridViewConfig()) {
        // The block gets the menu's own drawing context, as the drawing step's current context.
        const platform::Size own{std::max(appFrame.width, 1.0), std::max(panel, 1.0)};
        auto context = platform::BitmapContext::create(own, platform::Screen::main().scale());
        // First of two calls to the block in a full layout. The context may be null here, while
        // the view and the label are set. A picture the block gives the background is replaced
        // when the grid lines are drawn; other changes to that view stay.
        config.gridViewConfig()(context.ok() ? &context.value() : nullptr, background_.get(), &model);
        if (context.ok()) ownDrawing_ = context.value().makeImage();
        setNeedsDisplay();
    }

    const double w = grid_.columnWidth;
    const int columns = grid_.columns;
    auto& registry = RAVazivuSnsPlatformManager::sharedInstance();
    // `icons_`, `labels_` and `keys_` are indexed by position in `snsNames_`, so the list must not
    // be longer than the one `build()` saw.
    for (std::size_t index = 0; index < snsNames_.size(); ++index) {
        if (!snsNames_[index].stringIf()) {
            platform::consoleLog(kNotAKeyMessage);
            // Entries before this one are already placed; this one and those after it keep the
            // frames they had.
            return;  // the grid image is not renewed
        }
        const double column = static_cast<double>(index % columns);
        const double row = static_cast<double>(index / columns);
        // Centres the 80-point icon in its column. With 80-point columns in fours, index 5 is
        // column 1, row 1: icon at (80, 72), name at (85, 127). At the 70-point floor the offset
        // is -5, so neighbouring icons overlap by 10 points.
        const double x = w * column + (w - kRAVazivuShareMenuCell) / 2;
        icons_[index]->setFrame({x, row * kRAVazivuShareMenuCell - kIconLift, kRAVazivuShareMenuCell,
                                 kRAVazivuShareMenuCell});
        auto& label = labels_[index];
        // The name is looked up again at each layout, so a changed display name shows up; a key
        // without a platform keeps its text.
        if (auto descriptor = registry.find(keys_[index])) label->setText(ravazivuLocalized(descriptor->displayName()));
        label->setHidden(false);
        platform::Rect frame = label->frame();
        label->setFrame({x + kLabelInset, row * kRAVazivuShareMenuCell + kLabelDrop, frame.width(), frame.height()});
        label->setFont(model.font());
        label->setTextColor(model.textColor());
        label->setTextAlignment(model.textAlignment());
        label->setBackgroundColor(platform::Color::clear());
        if (!model.frame().isEmpty()) {  // a template without a frame leaves the size alone
            label->setFrame({label->frame().origin, model.frame().size});
        }
        label->setHidden(model.isHidden());
    }

    // The grid lines, drawn into a fresh picture of the background's size.
    platform::Size size = background_->frame().size;
    // An empty list gives a panel of height 0, for which there is no picture to draw, so the old
    // one is dropped.
    if (size.width <= 0 || size.height <= 0) {
        background_->setImage(nullptr);
        return;
    }
    auto context = platform::BitmapContext::create(size, platform::Screen::main().scale());
    // Without a context the background keeps the picture it had.
    if (!context.ok()) return;
    platform::BitmapContext& ctx = context.value();
    ctx.beginPath();
    for (std::size_t index = 0; index < snsNames_.size(); ++index) {
        const double column = static_cast<double>(index % columns);
        const double row = static_cast<double>(index / columns);
        // Each cell draws its bottom and right edges, one point below the row line. With 80-point
        // columns in fours, index 5 gets a line at y = 161 from x = 80 to 160 and one at x = 160
        // from y = 81 to 161. The last row's bottom line lies past the panel's height.
        const double bottom = (row + 1) * kRAVazivuShareMenuCell + 1;
        ctx.moveTo({w * column, bottom});
        ctx.lineTo({w * column + w, bottom});
        ctx.moveTo({w * (column + 1), row * kRAVazivuShareMenuCell + 1});
        ctx.lineTo({w * (column + 1), bottom});
    }
    ctx.setLineWidth(1);
    ctx.setStrokeColor(platform::Color::rgba(248.0 / 255, 248.0 / 255, 248.0 / 255));
    // The second call comes after the default width and colour are set and before the stroke, so
    // the block can override them or add to the path. The view and the label are null this time,
    // so a block must check its arguments.
    if (config.gridViewConfig()) config.gridViewConfig()(&ctx, nullptr, nullptr);
    ctx.strokePath();
    background_->setImage(ctx.makeImage());
}

void RAVazivuIconActionSheet::draw(platform::BitmapContext& context) {
    if (ownDrawing_) context.drawImage(*ownDrawing_, {0, 0, ownDrawing_->size().width, ownDrawing_->size().height});
}

// The key is found from the tag's type, not from `keys_`, so icons sharing a type report the same
// key.
void RAVazivuIconActionSheet::actionToSnsButton(const platform::View& icon) {
    const int type = icon.tag() - kRAVazivuShareMenuIconTagBase;
    const std::string key = RAVazivuSnsPlatformManager::getSnsPlatformString(type).value_or("");
    platform::logEvent("share", "share menu: tapped " + (key.empty() ? std::string("(no platform)") : key));
    // Holds the sheet to the end of this method, in case the handler drops the last other
    // reference to it.
    auto keep = self();
    dismiss();
    // Called after the closing has begun, and also with an empty key, which the handler must be
    // ready for.
    if (actionSheetHandler_) actionSheetHandler_(key);
    // Hides the panel alone; the cover still fades and the dismiss completion still runs when the
    // animation ends.
    if (type >= 10 && type <= 14) setHidden(true);
}

void RAVazivuIconActionSheet::showInView(const std::shared_ptr<platform::View>& view) {
    if (!view) return;
    const platform::Size screen = orientedSize(platform::Screen::main().bounds().size);
    // A centre one and a half screens down puts the panel out of sight below the bottom edge,
    // where the slide begins.
    setCenter({screen.width / 2, screen.height * 1.5});
    auto cover = platform::View::make({0, 0, view->frame().width(), view->frame().height()});
    cover->setBackgroundColor(platform::Color::rgba(0, 0, 0, 0));
    cover->setTag(kRAVazivuShareMenuCoverTag);
    cover->setCoverName("the share menu");  // what lies beneath it is named by it (platform/ui/screen_hold.h)
    // From here the cover holds the sheet as its subview, so the caller need not keep a reference
    // while the menu is shown.
    cover->addSubview(shared_from_this());
    std::weak_ptr<RAVazivuIconActionSheet> weak = self();
    auto tapRecognizer = std::make_shared<platform::TapGestureRecognizer>();
    tapRecognizer->addTarget(this, "dismiss", [weak](platform::GestureRecognizer&) {
        if (auto sheet = weak.lock()) {
            platform::logEvent("share", "share menu: closed without a choice");
            sheet->dismiss();
        }
    });
    cover->addGestureRecognizer(tapRecognizer);
    view->addSubview(cover);
    platform::logEvent("share", "share menu: shown with " + std::to_string(snsNames_.size()) + " platforms");
    std::weak_ptr<platform::View> weakCover = cover;
    platform::View::animate(kRAVazivuShareMenuAnimation, 0, platform::AnimationOptionCurveEaseOut,
                            [weak, weakCover, screen] {
                                if (auto c = weakCover.lock()) {
                                    c->setBackgroundColor(platform::Color::black().withAlpha(0.5));
                                }
                                if (auto sheet = weak.lock()) sheet->setCenter({screen.width / 2, screen.height / 2});
                            });
    // The panel is laid out once it is on screen, as the drawing step does: it comes to rest on the bottom of the
    // cover whatever the slide left it at.
    setNeedsLayout();
    // Needs the cover to be in `view` already, because the layout reads the frames of both the
    // parent and the parent's parent.
    layoutIfNeeded();
}

void RAVazivuIconActionSheet::dismiss() {
    // Without a cover the slide and the completion still run; only the fading and the removal are
    // left out.
    platform::View* coverView = cover();
    const platform::Size screen = orientedSize(platform::Screen::main().bounds().size);
    std::weak_ptr<platform::View> weakCover =
        coverView ? std::weak_ptr<platform::View>(coverView->weak_from_this()) : std::weak_ptr<platform::View>();
    // The menu stays alive until its closing animation has ended and the completion has run.
    auto keep = self();
    std::weak_ptr<RAVazivuIconActionSheet> weak = keep;
    platform::View::animate(
        kRAVazivuShareMenuAnimation, 0, platform::AnimationOptionCurveEaseOut,
        [weak, weakCover, screen] {
            if (auto c = weakCover.lock()) c->setBackgroundColor(platform::Color::rgba(0, 0, 0, 0));
            if (auto sheet = weak.lock()) {
                // Half the panel's height below the screen puts its top edge exactly on the
                // bottom: with a screen of 480 and a panel of 320 the centre is 640 and the top
                // 480.
                sheet->setCenter({screen.width / 2, screen.height + sheet->frame().height() / 2});
            }
        },
        [keep, weakCover](bool) {
            // The cover goes before the completion runs, so code called from there finds the menu
            // already off the screen.
            if (auto c = weakCover.lock()) c->removeFromSuperview();
            if (keep->dismissCompletion_) keep->dismissCompletion_();
        });
}

// The sheet, its handler and its completion hold the service and the controller weakly, so an open
// menu does not keep either alive. A tap after the service has gone only closes the menu.
std::shared_ptr<RAVazivuIconActionSheet> RAVazivuIconActionSheet::forControllerService(
    const std::shared_ptr<RAVazivuControllerService>& service,
    const std::shared_ptr<platform::ViewController>& presenting) {
    std::weak_ptr<RAVazivuControllerService> weakService = service;
    std::weak_ptr<platform::ViewController> weakPresenting = presenting;
    auto handler = [weakService, weakPresenting](const std::string& key) {
        auto service = weakService.lock();
        if (!service) return;
        auto presenting = weakPresenting.lock();
        auto delegate = service->socialUIDelegate();
        if (delegate && delegate->respondsToIsDirectShareInIconActionSheet() &&
            delegate->isDirectShareInIconActionSheet()) {
            RAVazivuShareContent content;
            auto data = service->socialData();
            ZAZBarEntityPtr bar;
            if (auto manager = ZAZDataManager::currentDataManager()) bar = manager->barEntity();
            // Text, image and link are each taken from the bar entity first and from the service's
            // data second. Only a missing text falls back; an empty one from the bar is kept.
            content.content = bar ? bar->shareTextFor(key) : std::nullopt;
            if (!content.content && data) content.content = data->shareText();
            content.image = bar ? bar->shareImageFor(key) : RAVazivuShareImage{};
            if (!hasShareImage(content.image) && data) content.image = data->shareImage();
            RAVazivuUrlResourcePtr resource = bar ? bar->urlResourceFor(key) : nullptr;
            // A resource of type 0 counts as none, both here and in the check below, so such a
            // resource is never attached to the content.
            if ((!resource || resource->resourceType() == 0) && data) resource = data->urlResource();
            if (resource && resource->resourceType() != 0) content.urlResource = resource;
            std::weak_ptr<RAVazivuUIDelegate> weakDelegate = delegate;
            // The reply may come after the delegate has gone; the weak pointer then lets it be
            // dropped.
            content.completion = [weakDelegate](const RAVazivuResponseEntity& response) {
                auto target = weakDelegate.lock();
                if (target && target->respondsToDidFinishGetRAVazivuDataInViewController()) {
                    target->didFinishGetRAVazivuDataInViewController(response);
                }
            };
            platform::logEvent("share", "share menu: direct share to " + key);
            RAVazivuDataService::defaultDataService()->postSnsWithDictionary(key, content, presenting);
            // Ends the direct share here, so the platform's click block does not run as well.
            return;
        }
        auto descriptor = RAVazivuSnsPlatformManager::sharedInstance().find(key);
        if (descriptor && descriptor->snsClickHandler()) descriptor->snsClickHandler()(presenting, service, true);
    };
    // The platform list is read once, when the menu is made; platforms configured later do not
    // appear in this sheet.
    auto sheet = initWithItems(RAVazivuSnsPlatformManager::sharedInstance().allSnsValuesArray(), std::move(handler));
    sheet->setTag(kRAVazivuShareMenuTag);
    sheet->setPresentingViewController(presenting);
    sheet->setSocialControllerService(service);
    // Runs after every finished closing, so the delegate is told of it when a platform was chosen
    // as well as when the cover was tapped.
    sheet->setDismissCompletion([weakService] {
        auto service = weakService.lock();
        auto delegate = service ? service->socialUIDelegate() : nullptr;
        if (delegate && delegate->respondsToDidCloseUIViewController()) {
            delegate->didCloseUIViewController(kShareMenuClosedType);
        }
    });
    return sheet;
}
