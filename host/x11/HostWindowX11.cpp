#include "host/x11/HostWindowX11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace murmex::host {
namespace {

constexpr int kConnectAttempts = 200;
constexpr std::chrono::milliseconds kConnectRetryPause{25};

std::mutex errorLock;
std::vector<HostWindowX11::XErrorRecord> errorRecords;

// Installed once for the process: Xlib's default handler exits, and a plug-in's framework in a
// host installs none of its own, so without this one X error would end the host.
int countXError(Display* display, XErrorEvent* event)
{
    char text[128] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::lock_guard<std::mutex> lock(errorLock);
    errorRecords.push_back({event->error_code, event->request_code, event->resourceid, text});
    return 0;
}

void installErrorHandlerOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(countXError); });
}

} // namespace

HostWindowX11::HostWindowX11(int x, int y, int width, int height) : x_(x), y_(y)
{
    installErrorHandlerOnce();
    // An X server resets when its last client disconnects (Xvfb does unless started with -noreset)
    // and refuses connections meanwhile: retry for a while before giving up.
    for (int attempt = 0; attempt < kConnectAttempts && display_ == nullptr; ++attempt) {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr)
            std::this_thread::sleep_for(kConnectRetryPause);
    }
    if (display_ == nullptr)
        return;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display_, DefaultScreen(display_));
    // No window manager runs under Xvfb: override-redirect keeps the position exact either way.
    attributes.override_redirect = True;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWBackPixel | CWOverrideRedirect, &attributes);
    XMapRaised(display_, window_);
    XSync(display_, False);
}

HostWindowX11::~HostWindowX11()
{
    if (display_ == nullptr)
        return;
    destroyWindow();
    XCloseDisplay(display_);
}

void HostWindowX11::destroyWindow()
{
    if (window_ == 0)
        return;
    XDestroyWindow(display_, window_);
    XSync(display_, False);
    window_ = 0;
}

std::vector<XWindowId> HostWindowX11::children() const
{
    std::vector<XWindowId> found;
    Window root = 0, parent = 0, *list = nullptr;
    unsigned int count = 0;
    if (window_ != 0 && XQueryTree(display_, window_, &root, &parent, &list, &count)) {
        found.assign(list, list + count);
        if (list != nullptr)
            XFree(list);
    }
    return found;
}

std::vector<XWindowId> HostWindowX11::descendants() const
{
    std::vector<XWindowId> found;
    std::vector<XWindowId> pending{window_};
    while (window_ != 0 && !pending.empty()) {
        const XWindowId next = pending.back();
        pending.pop_back();
        Window root = 0, parent = 0, *list = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, next, &root, &parent, &list, &count))
            continue;
        for (unsigned int i = 0; i < count; ++i) {
            found.push_back(list[i]);
            pending.push_back(list[i]);
        }
        if (list != nullptr)
            XFree(list);
    }
    return found;
}

HostWindowX11::Size HostWindowX11::sizeOf(XWindowId window) const
{
    XWindowAttributes attributes{};
    if (display_ == nullptr || window == 0 || !XGetWindowAttributes(display_, window, &attributes))
        return {};
    return {attributes.width, attributes.height};
}

CapturedImage HostWindowX11::capture(int x, int y, int width, int height) const
{
    CapturedImage result;
    if (window_ == 0)
        return result;
    XSync(display_, False);
    // The root window's contents are what is on screen, children included, whatever their depth.
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x_ + x, y_ + y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return result;
    result.width = width;
    result.height = height;
    result.pixels.resize(static_cast<size_t>(width * height));
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            result.pixels[static_cast<size_t>(row * width + column)]
                = static_cast<uint32_t>(XGetPixel(image, column, row) & 0xffffffu);
    XDestroyImage(image);
    return result;
}

std::vector<HostWindowX11::XErrorRecord> HostWindowX11::errors()
{
    std::lock_guard<std::mutex> lock(errorLock);
    return errorRecords;
}

} // namespace murmex::host
