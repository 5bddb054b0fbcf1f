#pragma once
// The plug-in's window as an LV2 X11 UI in a binary of its own. The editor runs on a parameter
// model of its own (a processor that never processes audio, built from the same parameter table
// and factory bank as the plug-in's), and talks to the plug-in only through the host's ports:
// an edit goes out through write_function on the parameter's port, with gesture begin and end
// through ui:touch where the host offers it; a port value from the host comes in through
// port_event; the clip LED follows the clip-state output port. The UI runs the framework's
// message loop itself, from the host's idle calls. [main-thread]: every function runs on the
// host's UI thread.

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/ParameterTable.h"

class ZelCore;
struct _XDisplay;

namespace murmex::lv2ui {

// What the host handed the UI at instantiation. Everything but the write function and the
// parent window is optional.
struct HostUi {
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    void* parentWindow = nullptr; // ui:parent: the host's X11 window id
    const LV2_URID_Map* map = nullptr;
    const LV2UI_Touch* touch = nullptr;
    const LV2UI_Resize* resize = nullptr;
    const LV2_Options_Option* options = nullptr;

    // Reads the features the UI understands; unknown ones are ignored.
    static HostUi fromFeatures(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2_Feature* const* features);
};

class Lv2EditorUi : private juce::AudioProcessorListener, private juce::ComponentListener {
public:
    // nullptr when the host gave no write function or no parent window to embed into.
    static std::unique_ptr<Lv2EditorUi> create(const HostUi& host);
    ~Lv2EditorUi() override;

    // The editor's X11 window, a child of the host's parent window.
    LV2UI_Widget widget() const noexcept;

    // A port's value from the host (float protocol only; other formats and ports are ignored).
    void portEvent(std::uint32_t port, std::uint32_t bufferSize, std::uint32_t format, const void* buffer);

    // ui:idleInterface: delivers the framework's pending messages (repaints, timers, mouse and
    // keyboard input). 0 while the UI is open, 1 once its window is gone with the host's. It also
    // wakes event loops whose X events wait unread in Xlib's queue: the host's, while the host's
    // window has not yet grown to the UI's, and the framework's own in the UI.
    int idle();

    // The UI side of ui:resize: the window has one size for a given scale, so a host's request for
    // another is refused (non-zero).
    int resizeRequestedByHost(int width, int height);

    // The options interface: the scale factor (ui:scaleFactor) can be read and set.
    std::uint32_t getOptions(LV2_Options_Option* options) const;
    std::uint32_t setOptions(const LV2_Options_Option* options);

    float getScaleFactor() const noexcept { return scaleFactor; }

private:
    class Holder;

    explicit Lv2EditorUi(const HostUi& host);
    bool attach();
    void applyScaleFactor(float newScale);
    // Sizes the window to the editor as drawn, telling the host (ui:resize) when asked to.
    void fitHolderToEditor(bool tellHost);
    struct WindowSize {
        int width = 0, height = 0;
    };
    // A window's size as the X server has it now, read on the UI's own connection; none when the
    // window is gone.
    std::optional<WindowSize> sizeOnServer(unsigned long window) const;
    // Wakes the host's event loop while its window has not yet grown to the UI's (see idle()).
    void wakeHostIfBehind(WindowSize parent);
    // Makes the framework's connection readable while events wait in Xlib's queue (see idle()).
    void wakeFrameworkIfEventsWait();
    // The scale factor in an options array, if it holds one as a usable number.
    std::optional<float> findScaleFactor(const LV2_Options_Option* options) const;

    // The model's parameters reach the host here. [main-thread]
    void audioProcessorParameterChanged(juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    void componentMovedOrResized(juce::Component&, bool wasMoved, bool wasResized) override;

    // Declared first so that the framework outlives everything below.
    juce::ScopedJuceInitialiser_GUI framework;
    HostUi host;
    LV2_URID scaleFactorUrid = 0;
    LV2_URID floatUrid = 0;
    std::unique_ptr<ZelCore> model;
    std::unique_ptr<Holder> holder;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    float scaleFactor = 1.0f;
    // True while a value from the host is being applied: it is not sent back as an edit.
    bool applyingHostValue = false;
    // The parameters the musician holds in the editor right now; the host's values for them wait.
    std::array<bool, kNumParameters> inGesture {};
    // The clip-state port's last value: while it is non-zero, every idle tells the LED.
    float clipState = 0.0f;
    bool closed = false;
    // A connection of the UI's own to the X server, for its queries between the framework's turns.
    _XDisplay* ownConnection = nullptr;
    // The message type of the wake-up sent to the host's window.
    unsigned long wakeAtom = 0;
    // When the window last took a new size (opening, a new scale) and when the host was last woken,
    // in the framework's millisecond counter.
    std::uint32_t sizeChangedAtMs = 0;
    std::uint32_t hostWokenAtMs = 0;
};

} // namespace murmex::lv2ui
