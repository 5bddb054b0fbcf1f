// Editor hosting: the processor's editor as an X11 child of the host's window, fixed size.
// The framework's X11 declarations are needed to reparent on the framework's own display.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "clap/ClapJuceWrapper.h"

#include <cstring>

namespace ClapAdapter {

namespace {

// Xlib's error handler takes no user data: the trapped display lives here while a trap is open.
::Display* trappedDisplay = nullptr;
XErrorHandler handlerOutsideTrap = nullptr;

int absorbFrameworkXError(::Display* display, XErrorEvent* event)
{
    if (display == trappedDisplay)
        return 0;
    return handlerOutsideTrap != nullptr ? handlerOutsideTrap(display, event) : 0;
}

} // namespace

ScopedFrameworkXErrorTrap::ScopedFrameworkXErrorTrap() noexcept
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;
    display_ = windowSystem->getDisplay();
    previousDisplay_ = trappedDisplay;
    auto* previous = juce::X11Symbols::getInstance()->xSetErrorHandler(absorbFrameworkXError);
    previousHandler_ = reinterpret_cast<void*>(previous);
    if (previousDisplay_ == nullptr)
        handlerOutsideTrap = previous;
    trappedDisplay = static_cast<::Display*>(display_);
}

ScopedFrameworkXErrorTrap::~ScopedFrameworkXErrorTrap()
{
    if (display_ == nullptr)
        return;
    auto* x11 = juce::X11Symbols::getInstance();
    x11->xSync(static_cast<::Display*>(display_), False);
    x11->xSetErrorHandler(reinterpret_cast<XErrorHandler>(previousHandler_));
    trappedDisplay = static_cast<::Display*>(previousDisplay_);
    if (previousDisplay_ == nullptr)
        handlerOutsideTrap = nullptr;
}

bool ClapJuceWrapper::implementsGui() const noexcept { return processor_->hasEditor(); }

bool ClapJuceWrapper::guiIsApiSupported(const char* api, bool isFloating) noexcept
{
    if (isFloating || api == nullptr)
        return false;
    return std::strcmp(api, CLAP_WINDOW_API_X11) == 0 || std::strcmp(api, CLAP_WINDOW_API_WIN32) == 0
        || std::strcmp(api, CLAP_WINDOW_API_COCOA) == 0;
}

bool ClapJuceWrapper::guiCreate(const char* /*api*/, bool isFloating) noexcept
{
    if (isFloating)
        return false;
    const juce::MessageManagerLock lock;
    editor_.reset(processor_->createEditorIfNeeded());
    if (editor_ == nullptr)
        return false;
    editor_->addComponentListener(this);
    return true;
}

void ClapJuceWrapper::guiDestroy() noexcept
{
    // The host may have destroyed its parent window, and the editor's window with it, already.
    const ScopedFrameworkXErrorTrap xErrorTrap;
    processor_->editorBeingDeleted(editor_.get());
    parentAttached_ = false;
    if (editor_ != nullptr)
        editor_->removeComponentListener(this);
    editor_.reset();
}

bool ClapJuceWrapper::guiShow() noexcept { return editor_ != nullptr && parentAttached_; }

bool ClapJuceWrapper::guiGetSize(uint32_t* width, uint32_t* height) noexcept
{
    if (editor_ == nullptr || width == nullptr || height == nullptr)
        return false;
    const juce::MessageManagerLock lock;
    *width = static_cast<uint32_t>(editor_->getWidth());
    *height = static_cast<uint32_t>(editor_->getHeight());
    return true;
}

bool ClapJuceWrapper::guiCanResize() const noexcept { return editor_ != nullptr && editor_->isResizable(); }

bool ClapJuceWrapper::guiGetResizeHints(clap_gui_resize_hints* hints) noexcept
{
    if (editor_ == nullptr || hints == nullptr)
        return false;
    // The editor keeps one size: hosts that ask get "no resizing", not a failure to report.
    const bool resizable = guiCanResize();
    *hints = {};
    hints->can_resize_horizontally = resizable;
    hints->can_resize_vertically = resizable;
    hints->preserve_aspect_ratio = false;
    return true;
}

bool ClapJuceWrapper::guiAdjustSize(uint32_t* /*width*/, uint32_t* /*height*/) noexcept { return false; }

bool ClapJuceWrapper::guiSetSize(uint32_t /*width*/, uint32_t /*height*/) noexcept { return false; }

bool ClapJuceWrapper::guiSetParent(const clap_window* window) noexcept
{
    if (editor_ == nullptr || window == nullptr)
        return false;
    parentAttached_ = true;
    return guiX11Attach(window->x11);
}

bool ClapJuceWrapper::guiX11Attach(unsigned long window) noexcept
{
    const juce::MessageManagerLock lock;
    const ScopedFrameworkXErrorTrap xErrorTrap;
    editor_->setVisible(false);
    editor_->addToDesktop(0, reinterpret_cast<void*>(window));
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();
    const auto child = static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(editor_->getWindowHandle()));
    if (display != nullptr) {
        x11->xReparentWindow(display, child, static_cast<::Window>(window), 0, 0);
        // A host that inspects its window tree right after set_parent must already see the editor.
        x11->xSync(display, False);
    }
    editor_->setVisible(true);
    return true;
}

void ClapJuceWrapper::componentMovedOrResized(juce::Component& component, bool /*wasMoved*/, bool wasResized)
{
    if (!wasResized || host_.hostGui == nullptr)
        return;
    if (host_.canUseGui())
        host_.guiRequestResize(static_cast<uint32_t>(component.getWidth()), static_cast<uint32_t>(component.getHeight()));
}

} // namespace ClapAdapter
