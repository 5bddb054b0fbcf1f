// The framework's X11 declarations are needed to embed the window on the framework's own display.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "lv2/ui/Lv2EditorUi.h"

#include <lv2/atom/atom.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/ZelCore.h"
#include "lv2/Lv2Ports.h"

namespace juce {
// The framework's message pump for one pending message; declared only inside the framework.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace murmex::lv2ui {

namespace {

using lv2::kClipOut;
using lv2::parameterOfPort;
using lv2::portOfParameter;

// Enough for every repaint and timer of a busy second; the rest waits for the next idle call, so
// that a flood of messages cannot keep the host's UI thread from its own work.
constexpr int kMaxMessagesPerIdle = 1000;
constexpr float kLargestScaleFactor = 8.0f;
// How long after the window takes a new size the host is woken while its window lags behind, and
// how often.
constexpr std::uint32_t kHostCatchUpMs = 5000;
constexpr std::uint32_t kHostWakeIntervalMs = 100;

// X errors on the framework's display and on the UI's own connection (a window the host destroyed
// already, an atom missing without a window manager) are absorbed while a trap is open; errors on
// the host's own displays still reach the host's handler. Xlib's handler takes no user data,
// hence the file's state.
std::array<::Display*, 2> trappedDisplays {};
XErrorHandler handlerOutsideTrap = nullptr;

int absorbOurXErrors(::Display* display, XErrorEvent* event)
{
    if (display != nullptr && std::find(trappedDisplays.begin(), trappedDisplays.end(), display) != trappedDisplays.end())
        return 0;
    return handlerOutsideTrap != nullptr ? handlerOutsideTrap(display, event) : 0;
}

// With syncOnClose, the framework's display is synchronised before the trap closes, so that the
// errors of the calls inside arrive inside. Not in the idle pump: a round trip there would read the
// pointer and keyboard events off the connection into Xlib's queue, where the framework, which
// waits for its connection to become readable, would not see them.
class ScopedXErrorTrap {
public:
    ScopedXErrorTrap(::Display* ownConnection, bool syncOnCloseToUse) noexcept : syncOnClose(syncOnCloseToUse)
    {
        if (trappedDisplays[0] != nullptr || trappedDisplays[1] != nullptr) return; // an outer trap is open
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        frameworkDisplay = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
        if (frameworkDisplay == nullptr && ownConnection == nullptr) return;
        open = true;
        handlerOutsideTrap = juce::X11Symbols::getInstance()->xSetErrorHandler(absorbOurXErrors);
        trappedDisplays = { frameworkDisplay, ownConnection };
    }
    ~ScopedXErrorTrap()
    {
        if (!open) return;
        auto* x11 = juce::X11Symbols::getInstance();
        if (syncOnClose && frameworkDisplay != nullptr) x11->xSync(frameworkDisplay, False);
        x11->xSetErrorHandler(handlerOutsideTrap);
        trappedDisplays = {};
        handlerOutsideTrap = nullptr;
    }
    ScopedXErrorTrap(const ScopedXErrorTrap&) = delete;
    ScopedXErrorTrap& operator=(const ScopedXErrorTrap&) = delete;

private:
    ::Display* frameworkDisplay = nullptr;
    bool syncOnClose;
    bool open = false;
};

::Window asXWindow(const void* handle) noexcept
{
    return static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(handle));
}

} // namespace

//==============================================================================
// The desktop window the host embeds: it holds the editor and takes the editor's size as drawn,
// so that a scaled editor (a transform, or a larger size of its own) fills it exactly.
class Lv2EditorUi::Holder : public juce::Component {
public:
    Holder() { setOpaque(true); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
};

//==============================================================================
HostUi HostUi::fromFeatures(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2_Feature* const* features)
{
    HostUi host;
    host.write = write;
    host.controller = controller;
    if (features == nullptr) return host;
    for (const LV2_Feature* const* f = features; *f != nullptr; ++f) {
        const char* uri = (*f)->URI;
        void* data = (*f)->data;
        if (uri == nullptr) continue;
        if (std::strcmp(uri, LV2_UI__parent) == 0) host.parentWindow = data;
        else if (std::strcmp(uri, LV2_URID__map) == 0) host.map = static_cast<const LV2_URID_Map*>(data);
        else if (std::strcmp(uri, LV2_UI__touch) == 0) host.touch = static_cast<const LV2UI_Touch*>(data);
        else if (std::strcmp(uri, LV2_UI__resize) == 0) host.resize = static_cast<const LV2UI_Resize*>(data);
        else if (std::strcmp(uri, LV2_OPTIONS__options) == 0) host.options = static_cast<const LV2_Options_Option*>(data);
    }
    return host;
}

//==============================================================================
std::unique_ptr<Lv2EditorUi> Lv2EditorUi::create(const HostUi& host)
{
    if (host.write == nullptr || host.parentWindow == nullptr) return {};
    std::unique_ptr<Lv2EditorUi> ui(new Lv2EditorUi(host));
    if (!ui->attach()) return {};
    return ui;
}

Lv2EditorUi::Lv2EditorUi(const HostUi& hostUi) : host(hostUi)
{
    if (host.map != nullptr && host.map->map != nullptr) {
        scaleFactorUrid = host.map->map(host.map->handle, LV2_UI__scaleFactor);
        floatUrid = host.map->map(host.map->handle, LV2_ATOM__Float);
    }
    model = std::make_unique<ZelCore>();
    model->addListener(this);
}

Lv2EditorUi::~Lv2EditorUi()
{
    {
        // The host may have destroyed its parent window, and the editor's window with it, already.
        const ScopedXErrorTrap xErrorTrap(ownConnection, true);
        if (editor != nullptr) {
            editor->removeComponentListener(this);
            model->editorBeingDeleted(editor.get());
        }
        editor.reset();
        holder.reset();
        model->removeListener(this);
        model.reset();
    }
    if (ownConnection != nullptr) juce::X11Symbols::getInstance()->xCloseDisplay(ownConnection);
}

bool Lv2EditorUi::attach()
{
    // The framework's display opens here, so that the trap covers the embedding's calls on it.
    if (juce::XWindowSystem::getInstance()->getDisplay() == nullptr) return false;
    const ScopedXErrorTrap xErrorTrap(nullptr, true);
    editor.reset(model->createEditorIfNeeded());
    if (editor == nullptr) return false;

    holder = std::make_unique<Holder>();
    holder->addAndMakeVisible(*editor);
    if (const auto requested = findScaleFactor(host.options)) {
        scaleFactor = *requested;
        editor->setScaleFactor(scaleFactor);
    }
    fitHolderToEditor(false);
    editor->addComponentListener(this);

    holder->setVisible(false);
    holder->addToDesktop(0, host.parentWindow);
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr || holder->getPeer() == nullptr) return false;
    auto* x11 = juce::X11Symbols::getInstance();
    x11->xReparentWindow(display, asXWindow(holder->getWindowHandle()), asXWindow(host.parentWindow), 0, 0);
    // A host that inspects its window tree right after instantiation must already see the editor.
    x11->xSync(display, False);
    holder->setVisible(true);
    // For the UI's own queries, which must not read the framework's connection (see the trap).
    ownConnection = x11->xOpenDisplay(nullptr);
    if (ownConnection != nullptr) wakeAtom = x11->xInternAtom(ownConnection, "_MURMEX_UI_WAKE", False);
    sizeChangedAtMs = juce::Time::getMillisecondCounter();
    if (host.resize != nullptr && host.resize->ui_resize != nullptr)
        host.resize->ui_resize(host.resize->handle, holder->getWidth(), holder->getHeight());
    return true;
}

LV2UI_Widget Lv2EditorUi::widget() const noexcept
{
    return holder != nullptr ? holder->getWindowHandle() : nullptr;
}

//==============================================================================
void Lv2EditorUi::portEvent(std::uint32_t port, std::uint32_t bufferSize, std::uint32_t format, const void* buffer)
{
    if (format != 0 || bufferSize != sizeof(float) || buffer == nullptr) return;
    float value = 0.0f;
    std::memcpy(&value, buffer, sizeof value);

    if (port == kClipOut) {
        clipState = value;
        if (value != 0.0f) model->engine.overload.store(true, std::memory_order_relaxed);
        return;
    }
    const int index = parameterOfPort(port);
    if (index < 0 || !std::isfinite(value)) return;
    // While the musician holds a control, the hand wins over what the host plays back or echoes.
    if (inGesture[static_cast<std::size_t>(index)]) return;
    auto* parameter = model->params->byIndex(index);
    const float normalised = std::clamp(value, 0.0f, 1.0f);
    if (parameter == nullptr || parameter->getValue() == normalised) return;
    const juce::ScopedValueSetter<bool> fromHost(applyingHostValue, true);
    parameter->setValueNotifyingHost(normalised);
}

void Lv2EditorUi::audioProcessorParameterChanged(juce::AudioProcessor*, int parameterIndex, float newValue)
{
    if (applyingHostValue || parameterIndex < 0 || parameterIndex >= kNumParameters) return;
    const float value = newValue;
    const auto port = portOfParameter(parameterIndex);
    // A change outside a gesture of the hand (a program chosen in the window) is a gesture of its
    // own for the host, so that hosts which play automation back on untouched ports take it.
    const bool ownGesture = !inGesture[static_cast<std::size_t>(parameterIndex)] && host.touch != nullptr
                            && host.touch->touch != nullptr;
    if (ownGesture) host.touch->touch(host.touch->handle, port, true);
    host.write(host.controller, port, sizeof value, 0, &value);
    if (ownGesture) host.touch->touch(host.touch->handle, port, false);
}

void Lv2EditorUi::audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int parameterIndex)
{
    if (parameterIndex < 0 || parameterIndex >= kNumParameters) return;
    inGesture[static_cast<std::size_t>(parameterIndex)] = true;
    if (host.touch != nullptr && host.touch->touch != nullptr)
        host.touch->touch(host.touch->handle, portOfParameter(parameterIndex), true);
}

void Lv2EditorUi::audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int parameterIndex)
{
    if (parameterIndex < 0 || parameterIndex >= kNumParameters) return;
    inGesture[static_cast<std::size_t>(parameterIndex)] = false;
    if (host.touch != nullptr && host.touch->touch != nullptr)
        host.touch->touch(host.touch->handle, portOfParameter(parameterIndex), false);
}

//==============================================================================
int Lv2EditorUi::idle()
{
    if (closed) return 1;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    const ScopedXErrorTrap xErrorTrap(ownConnection, false);
    // Without a connection of its own the UI cannot tell: the host's cleanup ends it.
    if (ownConnection != nullptr) {
        const auto parent = sizeOnServer(reinterpret_cast<unsigned long>(host.parentWindow));
        if (!parent) {
            closed = true;
            return 1;
        }
        wakeHostIfBehind(*parent);
    }
    // The LED consumes the flag at each of its polls; a port that stays non-zero keeps it lit.
    if (clipState != 0.0f) model->engine.overload.store(true, std::memory_order_relaxed);
    for (int i = 0; i < kMaxMessagesPerIdle && juce::dispatchNextMessageOnSystemQueue(true); ++i) {
    }
    wakeFrameworkIfEventsWait();
    return 0;
}

std::optional<Lv2EditorUi::WindowSize> Lv2EditorUi::sizeOnServer(unsigned long window) const
{
    XWindowAttributes attributes {};
    if (ownConnection == nullptr || window == 0
        || juce::X11Symbols::getInstance()->xGetWindowAttributes(ownConnection, static_cast<::Window>(window), &attributes) == 0)
        return {};
    return WindowSize { attributes.width, attributes.height };
}

// A host built on the framework sizes the window it embeds the UI into from X events (its own
// window's and the UI's configure notifications), which its event loop reads only when its
// connection becomes readable. When one of its own round trips has already pulled those events
// into Xlib's queue, nothing more arrives and its window stays at 1 x 1 around the UI's: nothing
// shows until the pointer moves over it. So while the host's window is smaller than the UI's,
// shortly after the UI took its size, a client message (of a type of the UI's own, which hosts
// ignore) goes to the host's window: its arrival makes the host's connection readable, and the
// host's loop reads everything queued.
void Lv2EditorUi::wakeHostIfBehind(WindowSize parent)
{
    const auto now = juce::Time::getMillisecondCounter();
    if (wakeAtom == 0 || now - sizeChangedAtMs > kHostCatchUpMs || now - hostWokenAtMs < kHostWakeIntervalMs) return;
    const auto ours = sizeOnServer(reinterpret_cast<unsigned long>(widget()));
    if (!ours || (parent.width >= ours->width && parent.height >= ours->height)) return;
    hostWokenAtMs = now;
    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = asXWindow(host.parentWindow);
    wake.xclient.message_type = wakeAtom;
    wake.xclient.format = 32;
    auto* x11 = juce::X11Symbols::getInstance();
    // No event mask: the message goes to the client that created the window, the host.
    x11->xSendEvent(ownConnection, wake.xclient.window, False, NoEventMask, &wake);
    x11->xFlush(ownConnection);
}

// The same can happen on the framework's own connection: a round trip of the framework's outside
// its event loop (a timer's query, the sync that closes an error trap) pulls the server's events
// into Xlib's queue, and the loop, which waits for the connection to become readable, leaves them
// there (a repaint, a click) until something else arrives. A client message to the UI's window
// (which the framework ignores) makes the connection readable, and the next idle reads them all.
void Lv2EditorUi::wakeFrameworkIfEventsWait()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr || ownConnection == nullptr || wakeAtom == 0 || widget() == nullptr) return;
    auto* x11 = juce::X11Symbols::getInstance();
    {
        const juce::XWindowSystemUtilities::ScopedXLock xLock;
        if (x11->xEventsQueued(display, QueuedAlready) == 0) return;
    }
    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = asXWindow(widget());
    wake.xclient.message_type = wakeAtom;
    wake.xclient.format = 32;
    x11->xSendEvent(ownConnection, wake.xclient.window, False, NoEventMask, &wake);
    x11->xFlush(ownConnection);
}

int Lv2EditorUi::resizeRequestedByHost(int width, int height)
{
    return holder != nullptr && width == holder->getWidth() && height == holder->getHeight() ? 0 : 1;
}

//==============================================================================
std::optional<float> Lv2EditorUi::findScaleFactor(const LV2_Options_Option* options) const
{
    if (options == nullptr || scaleFactorUrid == 0) return {};
    for (const auto* option = options; option->key != 0; ++option) {
        if (option->key != scaleFactorUrid || option->value == nullptr) continue;
        if (option->type != floatUrid || option->size != sizeof(float)) continue;
        float value = 0.0f;
        std::memcpy(&value, option->value, sizeof value);
        if (std::isfinite(value) && value > 0.0f && value <= kLargestScaleFactor) return value;
    }
    return {};
}

std::uint32_t Lv2EditorUi::getOptions(LV2_Options_Option* options) const
{
    if (options == nullptr) return LV2_OPTIONS_SUCCESS;
    std::uint32_t status = LV2_OPTIONS_SUCCESS;
    for (auto* option = options; option->key != 0; ++option) {
        if (option->key == scaleFactorUrid && scaleFactorUrid != 0) {
            option->type = floatUrid;
            option->size = sizeof(float);
            option->value = &scaleFactor;
        } else {
            status |= LV2_OPTIONS_ERR_BAD_KEY;
        }
    }
    return status;
}

std::uint32_t Lv2EditorUi::setOptions(const LV2_Options_Option* options)
{
    if (const auto requested = findScaleFactor(options)) applyScaleFactor(*requested);
    return LV2_OPTIONS_SUCCESS;
}

void Lv2EditorUi::applyScaleFactor(float newScale)
{
    if (editor == nullptr || newScale == scaleFactor) return;
    scaleFactor = newScale;
    editor->setScaleFactor(scaleFactor);
    fitHolderToEditor(true);
}

void Lv2EditorUi::componentMovedOrResized(juce::Component&, bool, bool wasResized)
{
    if (wasResized) fitHolderToEditor(true);
}

void Lv2EditorUi::fitHolderToEditor(bool tellHost)
{
    if (holder == nullptr || editor == nullptr) return;
    const auto drawn = holder->getLocalArea(editor.get(), editor->getLocalBounds());
    const int width = drawn.getWidth(), height = drawn.getHeight();
    if (width == holder->getWidth() && height == holder->getHeight()) return;
    holder->setSize(width, height);
    sizeChangedAtMs = juce::Time::getMillisecondCounter();
    if (tellHost && host.resize != nullptr && host.resize->ui_resize != nullptr) host.resize->ui_resize(host.resize->handle, width, height);
}

} // namespace murmex::lv2ui
