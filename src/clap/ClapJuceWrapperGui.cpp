// Editor hosting: the processor's editor as an X11 child of the host's window, fixed in size at the
// scale the host sets.
// The framework's X11 declarations are needed to reparent on the framework's own display.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "clap/ClapJuceWrapper.h"
#include "core/ScalableEditor.h"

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

// The editor's size on screen: its layout times its scale, rounded to whole pixels.
juce::Rectangle<int> onScreenBounds(const juce::Component& editor)
{
    if (auto* scalable = dynamic_cast<const murmex::ScalableEditor*>(&editor)) {
        const double scale = scalable->getEditorScale();
        return {murmex::ScalableEditor::onScreen(editor.getWidth(), scale),
                murmex::ScalableEditor::onScreen(editor.getHeight(), scale)};
    }
    return editor.getBoundsInParent().withZeroOrigin();
}

// The window that goes into the host's: a plain component holding the editor as its only child, at
// the editor's size after the editor's scale. The framework draws a child through its scale
// transform and maps the mouse back through it; a window of the desktop itself it sizes and
// addresses without the transform. [main-thread]
class EditorWindow : public juce::Component {
public:
    explicit EditorWindow(juce::Component& editor)
    {
        setOpaque(editor.isOpaque());
        addAndMakeVisible(editor);
        editor.setTopLeftPosition(0, 0);
        fitEditor();
    }

    // Follows the editor's size and scale.
    void childBoundsChanged(juce::Component*) override { fitEditor(); }

private:
    void fitEditor()
    {
        if (auto* editor = getChildComponent(0))
            setSize(onScreenBounds(*editor).getWidth(), onScreenBounds(*editor).getHeight());
    }
};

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
    // A window opened again comes back at the scale the host last set.
    if (guiScale_ != 1.0 && dynamic_cast<murmex::ScalableEditor*>(editor_.get()) != nullptr)
        editor_->setScaleFactor(static_cast<float>(guiScale_));
    editorWindow_ = std::make_unique<EditorWindow>(*editor_);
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
    editorWindow_.reset();
}

bool ClapJuceWrapper::guiShow() noexcept { return editor_ != nullptr && parentAttached_; }

bool ClapJuceWrapper::guiGetSize(uint32_t* width, uint32_t* height) noexcept
{
    if (editor_ == nullptr || width == nullptr || height == nullptr)
        return false;
    const juce::MessageManagerLock lock;
    // On screen the editor is its layout times its scale.
    const auto onScreen = onScreenBounds(*editor_);
    *width = static_cast<uint32_t>(onScreen.getWidth());
    *height = static_cast<uint32_t>(onScreen.getHeight());
    return true;
}

bool ClapJuceWrapper::guiSetScale(double scale) noexcept
{
    // An editor that cannot scale, and a factor it does not draw at, are refused, and the editor
    // stays as it was. On X11 the factor is the host's: device pixels per pixel of the layout.
    if (editor_ == nullptr || dynamic_cast<murmex::ScalableEditor*>(editor_.get()) == nullptr
        || !murmex::ScalableEditor::isSupportedScale(scale))
        return false;
    const juce::MessageManagerLock lock;
    editor_->setScaleFactor(static_cast<float>(scale));
    guiScale_ = scale;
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
    editorWindow_->setVisible(false);
    editorWindow_->addToDesktop(0, reinterpret_cast<void*>(window));
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();
    const auto child
        = static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(editorWindow_->getWindowHandle()));
    if (display != nullptr) {
        x11->xReparentWindow(display, child, static_cast<::Window>(window), 0, 0);
        // A host that inspects its window tree right after set_parent must already see the editor.
        x11->xSync(display, False);
    }
    editorWindow_->setVisible(true);
    return true;
}

void ClapJuceWrapper::componentMovedOrResized(juce::Component& component, bool /*wasMoved*/, bool wasResized)
{
    if (!wasResized || host_.hostGui == nullptr)
        return;
    if (host_.canUseGui()) {
        const auto onScreen = onScreenBounds(component);
        host_.guiRequestResize(static_cast<uint32_t>(onScreen.getWidth()), static_cast<uint32_t>(onScreen.getHeight()));
    }
}

} // namespace ClapAdapter
