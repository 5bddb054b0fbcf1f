#pragma once
// The functions behind clap_entry and the plug-in factory. [main-thread], as CLAP requires.
#include "clap_ext_missing.h"

namespace ClapAdapter {

bool CLAP_ABI clap_init(const char* plugin_path);
void CLAP_ABI clap_deinit();
const void* CLAP_ABI clap_get_factory(const char* factory_id);
uint32_t CLAP_ABI clap_get_plugin_count(const clap_plugin_factory* factory);
const clap_plugin_descriptor* CLAP_ABI clap_get_plugin_descriptor(const clap_plugin_factory* factory, uint32_t index);
const clap_plugin* CLAP_ABI clap_create_plugin(const clap_plugin_factory* factory, const clap_host* host, const char* plugin_id);

extern const clap_plugin_factory juce_clap_plugin_factory;

} // namespace ClapAdapter
