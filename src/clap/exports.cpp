// Placeholder: the entry point lands with the CLAP frame.
#include <clap/entry.h>
extern "C" CLAP_EXPORT const clap_plugin_entry clap_entry = { CLAP_VERSION_INIT, nullptr, nullptr, nullptr };
