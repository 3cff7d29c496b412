#pragma once
// The head-picture cropping screen: the image in a zoomable, movable view under a 320-point square frame, dark bands
// above and below it, the user's nick with the JY icon on top and a toolbar ("取消", "选取") below. The chosen square is
// cut out, reduced to at most 640 x 640 and handed to the owner (setHeadImageDelegate), whose answer shows as a toast.
//
// SetUserHeaderImageUiKit opens the screen in a window of its own (sliding the other windows off and exactly those
// back) or as a controller for the caller; SetHeadImageViewController is the screen, DestRectView the square frame,
// UINotifyView the toast. The geometry is plain functions (HeadImageGeometry) so it can be checked by itself. Every
// step is reported through KSDataReport ("10653" to "10661"). Main thread only.

#include "jyconnect/Common/api_response.h"
#include "jyconnect/screens/window_slide.h"
#include "jyconnect/session_kits.h"

#include "platform/core/value.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class ActivityIndicatorView;
class ImageView;
class Label;
class Toolbar;
}  // namespace platform

// The screen's sizes and cuts, for a view of width 320.
struct HeadImageGeometry {
    static constexpr double kMaxPixels = 4194304;  // 2048 x 2048
    static constexpr double kRedrawSide = 2048;
    static constexpr double kSquare = 320;       // the frame
    static constexpr double kInsideSquare = 318;  // inside the frame's lines
    static constexpr double kMaxCropSide = 640;

    // The size an image is redrawn to (longer side 2048), or nothing when it is not larger than 2048 x 2048.
    static std::optional<platform::Size> redrawSize(platform::Size image);
    // The shorter side becomes 320, the longer in proportion.
    static platform::Size ajustDisplaySize(platform::Size image);
    static double minimumZoom(platform::Size image) { return ajustDisplaySize(image).width / image.width; }
    static double maximumZoom(platform::Size image) {
        const double z = minimumZoom(image);
        return z > 0.5 ? 2 * z : 1.0;
    }
    // The offset that centres the image in the square, with the top band's height.
    static platform::Point initialOffset(platform::Size image, double band);
    // The square cut from the image (image pixels) for the zoom, the offset and the top band's height.
    static platform::Rect cropRect(double zoom, platform::Point offset, double band);
    // The centre piece offered when the owner refused the first: side the integer part of half the shorter side,
    // origin a quarter of the image's size.
    static platform::Rect centreRect(platform::Size image);
};

// The nick as shown: UTF-16 units cost 1 (code up to 255) or 2; when the text does not fit the limit it is cut
// before the unit that no longer fits and "…" follows. A cut never splits a surrogate pair: it goes before the
// whole code point.
std::optional<std::string> stringByKSOSDKTruncateWithDotAtLimit(int limit, const std::optional<std::string>& text);

// Runs a block after a delay on the main run loop (the toast's fade).
platform::TimerPtr performBlockAfterDelay(std::function<void()> block, double seconds);

class DestRectView : public platform::View {
public:
    using View::View;
    std::string className() const override { return "DestRectView"; }
    void draw(platform::BitmapContext& context) override;
};

class UINotifyView : public platform::View {
public:
    static platform::Rect defaultFrame() { return {0, 0, 280, 45}; }
    static std::shared_ptr<UINotifyView> notifyViewWithImage(platform::ImagePtr image, std::string text);
    UINotifyView();
    std::string className() const override { return "UINotifyView"; }
    std::string visibleText() const override { return text_; }

    void initWithImage(platform::ImagePtr image, std::string text);
    void presentWithDuration(double duration, double speed, std::function<void()> completion);
    void fadeAfter(double delay, double speed, std::function<void()> completion);
    // Ends a running presentation (the toast is taken off or shown anew).
    void stopAnimation();

    void setRoundness(double roundness);
    void setBorderColor(const platform::Color& color);
    void setText(std::string text);
    void setImage(platform::ImagePtr image);
    void setCurrentOpacity(double opacity);
    void ajustTextAndImagePosition();

    double destinationOpacity() const { return destinationOpacity_; }
    double currentOpacity() const { return currentOpacity_; }
    bool isAnimating() const { return isAnimating_; }
    const std::string& text() const { return text_; }
    const platform::ImagePtr& image() const { return image_; }
    const std::shared_ptr<platform::View>& backgroundView();
    const std::shared_ptr<platform::ImageView>& imageView();
    const std::shared_ptr<platform::Label>& textLabel();

private:
    double destinationOpacity_ = 0.75;
    std::shared_ptr<platform::View> backgroundView_;
    double currentOpacity_ = 0;
    double roundness_ = 10;
    std::shared_ptr<platform::ImageView> imageView_;
    bool bordered_ = false;
    std::shared_ptr<platform::Label> textLabel_;
    platform::ImagePtr image_;
    platform::Color borderColor_ = platform::Color::clear();
    std::string text_;
    bool isAnimating_ = false;
    std::uint64_t presentation_ = 0;  // which presentation the pending steps belong to
    platform::TimerPtr fadeTimer_;
};

class SetHeadImageViewController : public platform::ViewController, public platform::ScrollViewDelegate {
public:
    SetHeadImageViewController(std::string appId, std::string fileName, std::weak_ptr<setHeadImageDelegate> delegate);
    ~SetHeadImageViewController() override;
    std::string className() const override { return "SetHeadImageViewController"; }

    void viewDidLoad() override;
    // The view's unloading: the screen stops hearing the application's return and no upload is being prepared.
    void viewDidUnload();
    void viewWillDisappear(bool animated) override;
    void didReceiveMemoryWarning() override { cancelBtnClick(); }
    // Portrait only (the orientation mask 2): the screen never turns, whatever the orientation.
    int supportedInterfaceOrientations() const { return 2; }
    bool shouldAutorotate() const { return false; }
    bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation orientation) const {
        (void)orientation;
        return false;
    }

    void setImage(platform::ImagePtr image);
    void setNick(const std::string& nick);
    void resetImage();
    static platform::ImagePtr imageWithImage(const platform::ImagePtr& image, platform::Size size);
    static platform::ImagePtr getSubImage(const platform::ImagePtr& image, const platform::Rect& rect);
    void cancelBtnClick();
    void selectBtnClick();
    void onClickApp();
    void setUserHeadPicResponse(const APIResponsePtr& response);
    void showNotify(platform::ImagePtr image, const std::string& text);
    // Takes the toast off and, when the screen is finished (`isCancelled`), tells the owner `didCancelled`.
    void removeNotifyView();
    // KSUiViewControllerPro
    bool setViewControllerData(const platform::Dictionary& data);
    bool setViewControllerResponse(const APIResponsePtr& response);

    // platform::ScrollViewDelegate
    void scrollViewWillBeginDragging(platform::ScrollView& scrollView) override;
    std::optional<std::shared_ptr<platform::View>> viewForZoomingInScrollView(platform::ScrollView&) override;

    const std::shared_ptr<platform::ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<platform::ImageView>& headImage() const { return headImage_; }
    const std::shared_ptr<platform::ImageView>& jyImage() const { return jyImage_; }
    const std::shared_ptr<platform::Label>& nickLabel() const { return nickLabel_; }
    const std::shared_ptr<platform::BarButtonItem>& selectBtn() const { return selectBtn_; }
    const std::shared_ptr<platform::BarButtonItem>& cancelBtn() const { return cancelBtn_; }
    const std::shared_ptr<UINotifyView>& notify() const { return notify_; }
    const std::shared_ptr<platform::ActivityIndicatorView>& activityView() const { return activityView_; }
    const platform::ImagePtr& image() const { return image_; }
    const std::optional<std::string>& nick() const { return nick_; }
    const std::string& fileName() const { return fileName_; }
    const std::string& appId() const { return appId_; }
    int seq() const { return seq_; }
    bool isSetUserPic() const { return isSetUserPic_; }
    bool isCancelled() const { return isCancelled_; }
    double bandHeight() const;

private:
    void onTimer();
    void onTimerNotifyView();
    // The one pending timer (select delay or toast removal) becomes a new one for `step`.
    void replaceTimer(double seconds, void (SetHeadImageViewController::*step)());
    void startSpinner();
    void stopSpinner();
    void markFailure();
    // The select button's title, shown at once in the toolbar.
    void setSelectTitle(const char* title);
    // Stops the toast's animation and takes it off, telling the owner nothing (a new toast is about to replace it).
    void takeOffNotify();
    void report(const char* action);
    void reportWithTime(const char* action, double seconds);
    std::shared_ptr<setHeadImageDelegate> owner() const { return delegate_.lock(); }

    std::shared_ptr<platform::ScrollView> scrollView_;
    std::shared_ptr<platform::ImageView> headImage_;
    std::shared_ptr<platform::ImageView> jyImage_;
    std::shared_ptr<DestRectView> destRectView_;
    std::shared_ptr<platform::View> topView_, bottomView_;
    std::shared_ptr<platform::Label> nickLabel_;
    std::shared_ptr<platform::Toolbar> toolbar_;
    std::shared_ptr<platform::BarButtonItem> cancelBtn_, selectBtn_;
    std::shared_ptr<platform::Label> lable_;
    platform::ImagePtr image_;
    std::shared_ptr<UINotifyView> notify_;
    bool isCancelled_ = false;
    bool isSetUserPic_ = false;
    bool lastControllerStatusBarHidden_ = false;
    int seq_ = -1;
    double enterTime_ = 0;
    double clickTime_ = 0;
    std::optional<std::string> nick_;
    std::weak_ptr<setHeadImageDelegate> delegate_;
    std::shared_ptr<platform::ActivityIndicatorView> activityView_;
    std::string appId_;
    std::string fileName_;
    platform::TimerPtr timer_;
    std::uint64_t observer_ = 0;
};

// The session's head-picture kit. Its operations are virtual so that tests can stand in for it.
class SetUserHeaderImageUiKit {
public:
    static constexpr double kHandOverSeconds = 0.01;       // the window's image hand-over
    static constexpr double kControllerHandOverSeconds = 0.1;

    explicit SetUserHeaderImageUiKit(std::string appId = {}) : appId_(std::move(appId)) {}
    virtual ~SetUserHeaderImageUiKit();

    // Shows the screen in a window of its own; false without an image or while a window is shown.
    virtual bool popSetHeadImageViewWnd(std::weak_ptr<setHeadImageDelegate> delegate, const platform::ImagePtr& image,
                                        const std::string& fileName, const std::string& userNick);
    // A new screen for the caller to present; nothing without an image.
    virtual std::shared_ptr<platform::ViewController> getHeadImageViewController(
        std::weak_ptr<setHeadImageDelegate> delegate, const platform::ImagePtr& image, const std::string& fileName,
        const std::string& userNick);
    virtual bool setViewControllerResponse(const APIResponsePtr& response);
    virtual bool setViewControllerData(const platform::Dictionary& data);
    virtual std::shared_ptr<platform::ViewController> headImageViewController() { return headImageViewController_; }
    virtual void doClose();
    // The end of a window animation: the window closes when the one named "moveOutOfFrame" has finished.
    void animationFinished(const std::string& animationID, bool finished);

    const std::shared_ptr<platform::Window>& window() const { return window_; }
    const std::vector<std::shared_ptr<platform::Window>>& windowsArray() const { return windowsArray_; }
    const std::string& appId() const { return appId_; }

private:
    std::shared_ptr<SetHeadImageViewController> makeScreen(std::weak_ptr<setHeadImageDelegate> delegate,
                                                           const std::string& fileName, const std::string& userNick);
    SetHeadImageViewController* target() const;
    void onTimerSetPic(const platform::ImagePtr& image, const std::string& nick);
    void MoveOtherWindowOutOfFrame();
    void MoveOhterWindowIntoFrame();
    void closeWindow();

    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<platform::Window> keywindow_;
    platform::TimerPtr timer_;
    std::vector<std::shared_ptr<platform::Window>> windowsArray_;
    SdkWindowSlide slide_;
    std::shared_ptr<SetHeadImageViewController> headImageViewController_;
    std::string appId_;
};
