#pragma once
// The host's own X11 window for a plug-in editor, on its own connection to $DISPLAY, as a DAW
// opens one per plug-in window. It can read back what is drawn in it and counts X errors, since a
// host keeps a plug-in's X errors from ending its process. [main-thread]
#include <cstdint>
#include <string>
#include <vector>

// Xlib stays out of this header: its macros (None, Bool, Status) break other headers.
struct _XDisplay;

namespace murmex::host {

using XWindowId = unsigned long;

// A rectangle of pixels read from the screen, 0xRRGGBB each, row by row.
struct CapturedImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

class HostWindowX11 {
public:
    // Opens the display named by $DISPLAY and maps a plain window at (x, y) of the root window.
    HostWindowX11(int x, int y, int width, int height);
    ~HostWindowX11();
    HostWindowX11(const HostWindowX11&) = delete;
    HostWindowX11& operator=(const HostWindowX11&) = delete;

    bool valid() const noexcept { return display_ != nullptr && window_ != 0; }
    _XDisplay* display() const noexcept { return display_; }
    XWindowId window() const noexcept { return window_; }
    int x() const noexcept { return x_; }
    int y() const noexcept { return y_; }

    // Destroys the window now, as a host closing its plug-in window before the plug-in's GUI.
    void destroyWindow();
    // Direct children of the window (the embedded editor's window once attached).
    std::vector<XWindowId> children() const;
    // Every window inside this one, at any depth, parents before their children.
    std::vector<XWindowId> descendants() const;
    // A window's width and height as the server holds them; 0 x 0 when it has no such window.
    struct Size {
        int width = 0;
        int height = 0;
    };
    Size sizeOf(XWindowId window) const;
    // Reads back a rectangle of the window as the server has drawn it.
    CapturedImage capture(int x, int y, int width, int height) const;

    // X errors seen by this process since it started (all connections share one handler).
    struct XErrorRecord {
        int errorCode;   // BadWindow, BadAtom, ...
        int requestCode; // X_DestroyWindow, X_GetProperty, ...
        unsigned long resource;
        std::string text;
    };
    static std::vector<XErrorRecord> errors();

private:
    _XDisplay* display_ = nullptr;
    XWindowId window_ = 0;
    int x_ = 0;
    int y_ = 0;
};

} // namespace murmex::host
