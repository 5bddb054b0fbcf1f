#pragma once
// The preset-discovery factory that clap_entry.get_factory hands out: the factory programs for a
// host's preset browser. [thread-safe], as the ABI requires of the factory.
#include "clap_ext_missing.h"

namespace ClapAdapter {
extern const clap_preset_discovery_factory presetDiscoveryFactory;
}
