#pragma once
// Loads a .clap shared object with dlopen and reaches its entry and plug-in factory.
#include "clap_ext_missing.h"

#include <string>

namespace murmex::host {

class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Opens the file, finds clap_entry and calls its init with the path. False with error() set.
    bool load(const std::string& path);
    // Calls the entry's deinit and closes the file (also done by the destructor).
    void unload();

    bool isLoaded() const noexcept { return entry_ != nullptr; }
    const std::string& error() const noexcept { return error_; }
    const std::string& path() const noexcept { return path_; }

    const clap_plugin_entry* entry() const noexcept { return entry_; }
    // The factory the entry returns for "clap.plugin-factory", or null.
    const clap_plugin_factory* factory() const noexcept;

private:
    void* handle_ = nullptr;
    const clap_plugin_entry* entry_ = nullptr;
    std::string path_;
    std::string error_;
};

// [main-thread] The library at path, opened on the first call and kept open for the rest of the
// process, as a DAW keeps a plug-in's library; a failed load is not retried (isLoaded() is false
// and error() says why).
PluginLibrary& loadedOnce(const std::string& path);

} // namespace murmex::host
