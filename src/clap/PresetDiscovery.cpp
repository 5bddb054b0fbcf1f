// The preset-discovery factory: one provider that lists the factory programs, which live inside the
// plug-in, for a host's preset browser. It needs no plug-in instance and no framework message
// thread; every call may come from any thread the host indexes on, one provider on one thread at a
// time, as the ABI allows.
#include "clap/PresetDiscovery.h"
#include "clap/ClapJuceWrapper.h"
#include "core/FactoryBank.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace ClapAdapter {

namespace {

// Shared by every provider and alive as long as the binary is loaded, so the host may keep the
// pointer. The id is what factoryCreate compares with the host's request. The macros must be
// string literals, as they are joined to their neighbours by the preprocessor's adjacent-literal
// rule.
const clap_preset_discovery_provider_descriptor kProviderDescriptor = {
    CLAP_VERSION_INIT,
    MURMEX_PLUGIN_ID ".factory-programs",
    MURMEX_PRODUCT_NAME " factory programs",
    MURMEX_VENDOR,
};

// The state of one provider the host created; freed by its destroy.
struct FactoryProgramsProvider {
    // The host holds a pointer to this member, and its provider_data points back to the whole
    // object, so the object must stay where it was allocated.
    clap_preset_discovery_provider provider{};
    const clap_preset_discovery_indexer* indexer = nullptr;
    std::vector<std::string> programNames; // read once, at init
    // Becomes true only when the host accepted the location; providerGetMetadata refuses to list
    // anything before that.
    bool initialised = false;
};

// Every callback gets its state back through here; a null provider gives null, which the callers
// test or pass to delete.
FactoryProgramsProvider* from(const clap_preset_discovery_provider* provider) noexcept
{
    return provider != nullptr ? static_cast<FactoryProgramsProvider*>(provider->provider_data) : nullptr;
}

bool CLAP_ABI providerInit(const clap_preset_discovery_provider* provider) noexcept
{
    auto* self = from(provider);
    if (self == nullptr || self->indexer == nullptr || self->indexer->declare_location == nullptr)
        return false;
    // Reading the names allocates and may throw; the exception has to stop here, since it can't
    // cross the C interface or leave a noexcept function.
    try {
        self->programNames = murmex::factoryProgramNames();
    } catch (...) {
        return false;
    }
    // With no programs there is nothing to declare, so init fails and the host sees no empty
    // location.
    if (self->programNames.empty())
        return false;
    const clap_preset_discovery_location location = {
        CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT,
        "Murmex factory programs",
        CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN,
        nullptr,
    };
    // The location's path is null because the presets live in the plug-in itself;
    // providerGetMetadata expects the same kind and null path back.
    self->initialised = self->indexer->declare_location(self->indexer, &location);
    return self->initialised;
}

// Frees the whole object, the provider struct included, so the host's pointer is dead afterwards.
// Deleting null does nothing.
void CLAP_ABI providerDestroy(const clap_preset_discovery_provider* provider) noexcept { delete from(provider); }

bool CLAP_ABI providerGetMetadata(const clap_preset_discovery_provider* provider, uint32_t locationKind,
                                  const char* location, const clap_preset_discovery_metadata_receiver* receiver) noexcept
{
    auto* self = from(provider);
    if (self == nullptr || receiver == nullptr || receiver->begin_preset == nullptr)
        return false;
    const auto fail = [receiver](const char* message) {
        // The 0 stands for no operating-system error, as these failures are misuse of the calls
        // rather than failed I/O.
        if (receiver->on_error != nullptr)
            receiver->on_error(receiver, 0, message);
        return false;
    };
    if (!self->initialised)
        return fail("Murmex's preset provider was asked for presets before its init");
    if (locationKind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN || location != nullptr)
        return fail("Murmex declares only its own factory programs, which live inside the plug-in");

    // Ties each preset to this plug-in's own id, so the host knows which plug-in can load it.
    const clap_universal_plugin_id pluginId = {"clap", ClapJuceWrapper::desc.id};
    for (size_t program = 0; program < self->programNames.size(); ++program) {
        // The load key is the program's index in decimal: the first program gets "0", the third
        // "2". Changing the order of the bank therefore changes what a key stored by a host refers
        // to.
        const std::string loadKey = std::to_string(program);
        if (!receiver->begin_preset(receiver, self->programNames[program].c_str(), loadKey.c_str()))
            break; // the host wants no more
        // begin_preset opens the entry and the calls below describe it, so they must follow it.
        // Each is optional and skipped when the host leaves it null.
        if (receiver->add_plugin_id != nullptr)
            receiver->add_plugin_id(receiver, &pluginId);
        if (receiver->set_flags != nullptr)
            receiver->set_flags(receiver, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
        if (receiver->add_creator != nullptr)
            receiver->add_creator(receiver, ClapJuceWrapper::desc.vendor);
    }
    // Stopping early at the host's wish also counts as success.
    return true;
}

const void* CLAP_ABI providerGetExtension(const clap_preset_discovery_provider*, const char*) noexcept { return nullptr; }

uint32_t CLAP_ABI factoryCount(const clap_preset_discovery_factory*) noexcept { return 1; }

const clap_preset_discovery_provider_descriptor* CLAP_ABI factoryGetDescriptor(const clap_preset_discovery_factory*,
                                                                               uint32_t index) noexcept
{
    // Index 0 is the only valid one, in step with the count of 1 above.
    return index == 0 ? &kProviderDescriptor : nullptr;
}

const clap_preset_discovery_provider* CLAP_ABI factoryCreate(const clap_preset_discovery_factory*,
                                                             const clap_preset_discovery_indexer* indexer,
                                                             const char* providerId) noexcept
{
    if (indexer == nullptr || providerId == nullptr || std::strcmp(providerId, kProviderDescriptor.id) != 0)
        return nullptr;
    // The nothrow form turns a failed allocation into a null result instead of an exception.
    auto* self = new (std::nothrow) FactoryProgramsProvider;
    if (self == nullptr)
        return nullptr;
    self->indexer = indexer;
    // Storing self as provider_data is what lets from find the state again. The indexer is only
    // kept here; it is first called in providerInit.
    self->provider = {&kProviderDescriptor, self, providerInit, providerDestroy, providerGetMetadata, providerGetExtension};
    // Ownership passes to the host, which ends it by calling the provider's destroy.
    return &self->provider;
}

} // namespace

const clap_preset_discovery_factory presetDiscoveryFactory = {factoryCount, factoryGetDescriptor, factoryCreate};

} // namespace ClapAdapter
