// The entry point's functions and the plug-in factory: one plug-in, created by its id.
#include "clap/ClapEntry.h"
#include "clap/ClapJuceWrapper.h"
#include "clap/PresetDiscovery.h"
#include "core/ZelCore.h"

#include <cstring>
#include <iostream>

namespace ClapAdapter {

bool CLAP_ABI clap_init(const char* /*plugin_path*/) { return true; }

void CLAP_ABI clap_deinit() {}

uint32_t CLAP_ABI clap_get_plugin_count(const clap_plugin_factory*) { return 1; }

const clap_plugin_descriptor* CLAP_ABI clap_get_plugin_descriptor(const clap_plugin_factory*, uint32_t)
{
    return &ClapJuceWrapper::desc;
}

const clap_plugin* CLAP_ABI clap_create_plugin(const clap_plugin_factory*, const clap_host* host, const char* plugin_id)
{
    try {
        const juce::ScopedJuceInitialiser_GUI initialiser;
        // A null id is a host error; it is answered like any foreign id.
        if (plugin_id == nullptr || std::strcmp(plugin_id, ClapJuceWrapper::desc.id) != 0) {
            std::cout << "Warning: CLAP asked for plugin_id '" << (plugin_id != nullptr ? plugin_id : "(null)")
                      << "' and JuceCLAPWrapper ID is '" << ClapJuceWrapper::desc.id << "'" << std::endl;
            return nullptr;
        }
        auto* wrapper = new ClapJuceWrapper(host, createPluginFilter());
        return wrapper->clapPlugin();
    } catch (...) {
        return nullptr;
    }
}

const clap_plugin_factory juce_clap_plugin_factory = {
    clap_get_plugin_count,
    clap_get_plugin_descriptor,
    clap_create_plugin,
};

const void* CLAP_ABI clap_get_factory(const char* factory_id)
{
    if (factory_id == nullptr)
        return nullptr;
    if (std::strcmp(factory_id, CLAP_PLUGIN_FACTORY_ID) == 0)
        return &juce_clap_plugin_factory;
    // Asked for by CLAP 1.2 hosts only; a 1.1.1 host never names it.
    if (std::strcmp(factory_id, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0
        || std::strcmp(factory_id, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0)
        return &presetDiscoveryFactory;
    return nullptr;
}

} // namespace ClapAdapter
