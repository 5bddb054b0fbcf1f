/*
 * Looks up the host's CLAP extension tables and forwards the plug-in's calls through them. init
 * fills the table pointers; the later calls only read them, without a lock. The canUse methods
 * decide whether a table is complete, and the methods that forward through a fetched table
 * dereference it without testing again, so a caller asks canUse first. The timer, latency, rescan
 * and dirty calls also pass through ensureMainThread, which reports through log. The preset-load
 * table is the exception: it is looked up and tested at each call.
 */
#include "clap/HostProxy.h"
#include <iostream>

namespace clap::helpers {

HostProxy::HostProxy(const clap_host* host) noexcept : host_(host) {}

template <typename T>
void HostProxy::fetch(const T*& slot, const char* id) noexcept
{
    // The cast is unchecked: T comes from the slot and the table from the id, so a slot paired
    // with the wrong id would still compile. An extension the host lacks leaves the slot null.
    slot = static_cast<const T*>(host_->get_extension(host_, id));
}

void HostProxy::init() noexcept
{
    // Without a usable host every slot keeps its null default, so the canUse methods answer false
    // and log falls back to the standard streams.
    if (host_ == nullptr || host_->get_extension == nullptr)
        return;
    fetch(hostLog, CLAP_EXT_LOG);
    fetch(hostThreadCheck, CLAP_EXT_THREAD_CHECK);
    fetch(hostThreadPool, CLAP_EXT_THREAD_POOL);
    fetch(hostAudioPorts, CLAP_EXT_AUDIO_PORTS);
    fetch(hostAudioPortsConfig, CLAP_EXT_AUDIO_PORTS_CONFIG);
    fetch(hostNotePorts, CLAP_EXT_NOTE_PORTS);
    fetch(hostTimerSupport, CLAP_EXT_TIMER_SUPPORT);
    fetch(hostPosixFdSupport, CLAP_EXT_POSIX_FD_SUPPORT);
    fetch(hostFileReference, CLAP_EXT_FILE_REFERENCE);
    fetch(hostLatency, CLAP_EXT_LATENCY);
    fetch(hostGui, CLAP_EXT_GUI);
    fetch(hostParams, CLAP_EXT_PARAMS);
    fetch(hostTrackInfo, CLAP_EXT_TRACK_INFO);
    fetch(hostState, CLAP_EXT_STATE);
    fetch(hostNoteName, CLAP_EXT_NOTE_NAME);
    fetch(hostQuickControls, CLAP_EXT_QUICK_CONTROLS);
    fetch(hostVoiceInfo, CLAP_EXT_VOICE_INFO);
}

void HostProxy::log(clap_log_severity severity, const char* message) const noexcept
{
    // Before init has run hostLog is still null, so early messages take the stream path below.
    if (hostLog != nullptr && hostLog->log != nullptr) {
        hostLog->log(host_, severity, message);
        return;
    }
    // Stream writes can throw if exceptions are enabled on the stream, and an exception leaving
    // this noexcept method would end the process.
    try {
        if (severity == CLAP_LOG_ERROR || severity == CLAP_LOG_HOST_MISBEHAVING)
            std::cerr << message << std::endl;
        else
            std::clog << message << std::endl;
    } catch (...) {
        // A failing standard stream must not take the host down.
    }
}

bool HostProxy::canUseThreadCheck() const noexcept
{
    // Both functions are required because isMainThread and isAudioThread call theirs with no null
    // test; ask this before either of them.
    return hostThreadCheck != nullptr && hostThreadCheck->is_main_thread != nullptr
        && hostThreadCheck->is_audio_thread != nullptr;
}

bool HostProxy::isMainThread() const noexcept { return hostThreadCheck->is_main_thread(host_); }

bool HostProxy::isAudioThread() const noexcept { return hostThreadCheck->is_audio_thread(host_); }

void HostProxy::ensureMainThread(const char* name) const noexcept
{
    // The order matters: isMainThread may be called only once canUseThreadCheck has said yes. A
    // host without the thread check gets no report at all.
    if (!canUseThreadCheck() || isMainThread())
        return;
    // The name is the part after clap_host_, so "latency.changed" is reported as
    // clap_host_latency.changed().
    log(CLAP_LOG_PLUGIN_MISBEHAVING, std::string("Plugin called the method clap_host_") + name
                                         + "() on wrong thread! It must be called on main thread!");
}

bool HostProxy::canUseTimerSupport() const noexcept
{
    if (hostTimerSupport == nullptr)
        return false;
    if (hostTimerSupport->register_timer && hostTimerSupport->unregister_timer)
        return true;
    // Nothing remembers that this was reported, so each call on an incomplete table logs again.
    log(CLAP_LOG_HOST_MISBEHAVING, "clap_timer_support is partially implemented");
    return false;
}

bool HostProxy::canUseParams() const noexcept
{
    if (hostParams == nullptr)
        return false;
    // All three are required together: a table without clear is refused even to a caller that
    // wants only rescan.
    if (hostParams->rescan && hostParams->clear && hostParams->request_flush)
        return true;
    log(CLAP_LOG_HOST_MISBEHAVING, "clap_host_params is partially implemented");
    return false;
}

bool HostProxy::canUseLatency() const noexcept
{
    if (hostLatency == nullptr)
        return false;
    if (hostLatency->changed)
        return true;
    log(CLAP_LOG_HOST_MISBEHAVING, "clap_host_latency is partially implemented");
    return false;
}

bool HostProxy::canUseState() const noexcept
{
    if (hostState == nullptr)
        return false;
    if (hostState->mark_dirty)
        return true;
    log(CLAP_LOG_HOST_MISBEHAVING, "clap_host_state is partially implemented");
    return false;
}

bool HostProxy::canUseGui() const noexcept
{
    if (hostGui == nullptr)
        return false;
    // Any one missing function makes the whole table unusable, so guiRequestResize needs no test
    // of its own.
    if (hostGui->resize_hints_changed && hostGui->request_resize && hostGui->request_show
        && hostGui->request_hide && hostGui->closed)
        return true;
    log(CLAP_LOG_HOST_MISBEHAVING, "clap_host_gui is partially implemented");
    return false;
}

bool HostProxy::timerSupportRegister(uint32_t periodMs, clap_id* timerId) const noexcept
{
    ensureMainThread("timer_support.register_timer");
    // timerId is filled in by the host; keep the id, since timerSupportUnregister needs it.
    return hostTimerSupport->register_timer(host_, periodMs, timerId);
}

bool HostProxy::timerSupportUnregister(clap_id timerId) const noexcept
{
    ensureMainThread("timer_support.unregister_timer");
    return hostTimerSupport->unregister_timer(host_, timerId);
}

void HostProxy::latencyChanged() const noexcept
{
    ensureMainThread("latency.changed");
    hostLatency->changed(host_);
}

void HostProxy::paramsRescan(clap_param_rescan_flags flags) const noexcept
{
    ensureMainThread("params.rescan");
    hostParams->rescan(host_, flags);
}

// No ensureMainThread here, because this request is allowed off the main thread. Needs
// canUseParams to have answered true.
void HostProxy::paramsRequestFlush() const noexcept { hostParams->request_flush(host_); }

void HostProxy::stateMarkDirty() const noexcept
{
    ensureMainThread("state.mark_dirty");
    hostState->mark_dirty(host_);
}

bool HostProxy::guiRequestResize(uint32_t width, uint32_t height) const noexcept
{
    return hostGui->request_resize(host_, width, height);
}

void HostProxy::requestCallback() const noexcept
{
    // This function belongs to clap_host itself rather than to an extension, so it works without
    // init and is tested here instead of by a canUse method.
    if (host_ != nullptr && host_->request_callback != nullptr)
        host_->request_callback(host_);
}

const clap_host_preset_load* HostProxy::hostPresetLoad() const noexcept
{
    if (host_ == nullptr || host_->get_extension == nullptr)
        return nullptr;
    // The current id is tried first and the compatibility id second, so a host that knows only the
    // older id is still found.
    for (const char* id : {CLAP_EXT_PRESET_LOAD, CLAP_EXT_PRESET_LOAD_COMPAT})
        if (const auto* ext = static_cast<const clap_host_preset_load*>(host_->get_extension(host_, id)))
            return ext;
    return nullptr;
}

bool HostProxy::presetLoadOnError(uint32_t locationKind, const char* location, const char* loadKey, int32_t osError,
                                  const char* message) const noexcept
{
    const auto* ext = hostPresetLoad();
    // Only the function needed here is tested, so a host that offers loaded without on_error still
    // hears of successes.
    if (ext == nullptr || ext->on_error == nullptr)
        return false;
    ext->on_error(host_, locationKind, location, loadKey, osError, message);
    // True means that the host was told, not that the preset loaded.
    return true;
}

bool HostProxy::presetLoadLoaded(uint32_t locationKind, const char* location, const char* loadKey) const noexcept
{
    const auto* ext = hostPresetLoad();
    if (ext == nullptr || ext->loaded == nullptr)
        return false;
    ext->loaded(host_, locationKind, location, loadKey);
    return true;
}

} // namespace clap::helpers
