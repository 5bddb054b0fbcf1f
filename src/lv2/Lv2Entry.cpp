// The library's one export: the LV2 descriptor, and the state interface beside it.
#include "lv2/Lv2Plugin.h"

#include <cstring>

namespace {

using murmex::lv2::Lv2Plugin;

// The handle is the pointer that instantiate() returned, so it is valid only until cleanup()
// deletes it.
Lv2Plugin* self(LV2_Handle instance) { return static_cast<Lv2Plugin*>(instance); }

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features)
{
    // Yields nullptr for a rate not above zero or when construction throws; the exception is
    // caught there.
    return Lv2Plugin::instantiate(sampleRate, features);
}

void connectPort(LV2_Handle instance, uint32_t port, void* data) { self(instance)->connectPort(port, data); }
void activate(LV2_Handle instance) { self(instance)->activate(); }
void run(LV2_Handle instance, uint32_t frames) { self(instance)->run(frames); }
// Buffers are prepared in the constructor and stay until cleanup(), so a later activate() only
// resets the clip hold.
void deactivate(LV2_Handle) {}
void cleanup(LV2_Handle instance) { delete self(instance); }

LV2_State_Status save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
{
    // Saving allocates, which can throw, and no exception may unwind into the host's C code.
    try {
        return self(instance)->save(store, handle);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                         const LV2_Feature* const*)
{
    try {
        return self(instance)->restore(retrieve, handle);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const LV2_State_Interface stateInterface = {save, restore};

const void* extensionData(const char* uri)
{
    // Compared as text, since the host passes its own copy of the URI.
    if (std::strcmp(uri, LV2_STATE__interface) == 0)
        return &stateInterface;
    return nullptr;
}

// Positional, so the order must match LV2_Descriptor's fields.
const LV2_Descriptor descriptor = {murmex::lv2::kPluginUri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData};

} // namespace

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    // Hosts count up from 0 until they get nullptr: index 1 ends the search.
    return index == 0 ? &descriptor : nullptr;
}
