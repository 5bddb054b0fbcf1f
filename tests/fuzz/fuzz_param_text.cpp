// Parameter texts through the params extension's text_to_value: any text for any parameter. Text
// may be refused; a converted value must be a usable parameter value (finite, in 0..1), and its
// display must read back to a value with the same display.
#include "InProcessPlugin.h"

#include <cmath>
#include <cstring>
#include <string>

using murmex::fuzz::InProcessPlugin;

namespace {

InProcessPlugin& plugin()
{
    static InProcessPlugin* instance = new InProcessPlugin(); // never destroyed: see fuzz_state.cpp
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto& p = plugin();
    if (size < 1)
        return 0;
    const auto& info = p.paramInfos[data[0] % p.paramInfos.size()];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1); // stops at an inner NUL, as C does
    double value = -1.0;
    if (!p.params->text_to_value(p.plugin, info.id, text.c_str(), &value))
        return 0;
    if (!std::isfinite(value) || value < 0.0 || value > 1.0)
        std::abort();
    char display[256];
    if (!p.params->value_to_text(p.plugin, info.id, value, display, sizeof(display)))
        std::abort();
    if (std::memchr(display, '\0', sizeof(display)) == nullptr)
        std::abort();
    double again = -1.0;
    char displayAgain[256];
    if (!p.params->text_to_value(p.plugin, info.id, display, &again)
        || !p.params->value_to_text(p.plugin, info.id, again, displayAgain, sizeof(displayAgain))
        || std::strcmp(display, displayAgain) != 0)
        std::abort();
    return 0;
}
