// The UI binary's entry point: one X11 UI for the plug-in, with the idle, resize and options
// interfaces. No exception leaves through the C interface.
#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <cstring>

#include "lv2/ui/Lv2EditorUi.h"
#include "lv2/Lv2Ports.h"

namespace {

using murmex::lv2ui::Lv2EditorUi;

// Puts a C function table in front of the C++ UI object. A host fetches the descriptor by index,
// and its instantiate builds the UI and hands the raw pointer back as the handle. Later calls cast
// that handle back and forward to the object, until cleanup deletes it. The idle, resize and
// options tables are reached by URI through extensionData.
Lv2EditorUi* asUi(void* handle) noexcept { return static_cast<Lv2EditorUi*>(handle); }

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    if (widget == nullptr || pluginUri == nullptr || std::strcmp(pluginUri, murmex::lv2::kPluginUri) != 0)
        return nullptr;
    try {
        auto ui = Lv2EditorUi::create(murmex::lv2ui::HostUi::fromFeatures(write, controller, features));
        // A null here means the host gave no write function or no parent window; *widget is then
        // left unwritten.
        if (ui == nullptr) return nullptr;
        *widget = ui->widget();
        // Ownership passes to the host with the handle, and cleanup takes it back. Until this line
        // the unique_ptr frees the UI on every way out.
        return ui.release();
    } catch (...) {
        return nullptr;
    }
}

void cleanup(LV2UI_Handle handle)
{
    try {
        delete asUi(handle);
    } catch (...) {
    }
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer)
{
    try {
        asUi(handle)->portEvent(port, bufferSize, format, buffer);
    } catch (...) {
    }
}

int idle(LV2UI_Handle handle)
{
    try {
        return asUi(handle)->idle();
    } catch (...) {
        // Non-zero tells the host that the UI is closed, so a failed idle ends the UI rather than
        // being retried.
        return 1;
    }
}

int resizeRequest(LV2UI_Feature_Handle handle, int width, int height)
{
    return asUi(handle)->resizeRequestedByHost(width, height);
}

uint32_t getOptions(LV2_Handle handle, LV2_Options_Option* options)
{
    return asUi(handle)->getOptions(options);
}

uint32_t setOptions(LV2_Handle handle, const LV2_Options_Option* options)
{
    try {
        return asUi(handle)->setOptions(options);
    } catch (...) {
        return LV2_OPTIONS_ERR_UNKNOWN;
    }
}

const LV2UI_Idle_Interface kIdleInterface { idle };
// The handle field stays null because the host passes the UI's own handle to a resize function
// that the UI provides; the cast in resizeRequest relies on that.
const LV2UI_Resize kResizeInterface { nullptr, resizeRequest };
const LV2_Options_Interface kOptionsInterface { getOptions, setOptions };

const void* extensionData(const char* uri)
{
    if (uri == nullptr) return nullptr;
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdleInterface;
    if (std::strcmp(uri, LV2_UI__resize) == 0) return &kResizeInterface;
    if (std::strcmp(uri, LV2_OPTIONS__interface) == 0) return &kOptionsInterface;
    return nullptr;
}

const LV2UI_Descriptor kDescriptor { murmex::lv2::kUiUri, instantiate, cleanup, portEvent, extensionData };

} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    // Hosts count up from 0 until they get null, so index 1 ends the search.
    return index == 0 ? &kDescriptor : nullptr;
}
