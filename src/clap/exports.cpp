// The one exported symbol of Murmex.clap.
#include "clap/ClapEntry.h"

extern "C" CLAP_EXPORT const clap_plugin_entry clap_entry = {
    CLAP_VERSION_INIT,
    ClapAdapter::clap_init,
    ClapAdapter::clap_deinit,
    ClapAdapter::clap_get_factory,
};
