/*
 * Owns a dlopen handle and the CLAP entry found through it. Once load returns, entry_ is non-null
 * only if the entry's init succeeded, and isLoaded(), factory() and the deinit call in unload all
 * rely on that.
 */
#include "host/PluginLibrary.h"

#include <dlfcn.h>
#include <map>
#include <memory>

namespace murmex::host {

PluginLibrary::~PluginLibrary() { unload(); }

bool PluginLibrary::load(const std::string& path)
{
    unload();
    path_ = path;
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* message = dlerror();
        error_ = message != nullptr ? message : "dlopen failed";
        return false;
    }
    entry_ = static_cast<const clap_plugin_entry*>(dlsym(handle_, "clap_entry"));
    if (entry_ == nullptr) {
        error_ = "no clap_entry symbol in " + path;
        dlclose(handle_);
        handle_ = nullptr;
        return false;
    }
    // A failed init clears entry_, so a later unload does not call deinit on it.
    if (entry_->init == nullptr || !entry_->init(path.c_str())) {
        error_ = "clap_entry.init failed";
        entry_ = nullptr;
        dlclose(handle_);
        handle_ = nullptr;
        return false;
    }
    return true;
}

void PluginLibrary::unload()
{
    // deinit is code inside the library, so it has to run before dlclose.
    if (entry_ != nullptr && entry_->deinit != nullptr)
        entry_->deinit();
    entry_ = nullptr;
    if (handle_ != nullptr)
        dlclose(handle_);
    handle_ = nullptr;
}

const clap_plugin_factory* PluginLibrary::factory() const noexcept
{
    if (entry_ == nullptr || entry_->get_factory == nullptr)
        return nullptr;
    return static_cast<const clap_plugin_factory*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

PluginLibrary& loadedOnce(const std::string& path)
{
    static std::map<std::string, std::unique_ptr<PluginLibrary>> loaded;
    // A new path starts as a null pointer here, so load runs once per path string, whether it
    // succeeds or not.
    auto& library = loaded[path];
    if (library == nullptr) {
        library = std::make_unique<PluginLibrary>();
        library->load(path);
    }
    return *library;
}

} // namespace murmex::host
