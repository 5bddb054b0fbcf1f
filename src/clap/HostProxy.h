#pragma once
// The plug-in's one path into the host: fetches the host's extensions once, says whether each is
// complete enough to call, and logs to the host (or to the standard streams without a host log).
#include "clap_ext_missing.h"
#include <string>

namespace clap::helpers {

class HostProxy {
public:
    // [main-thread]
    explicit HostProxy(const clap_host* host) noexcept;

    // [main-thread] Asks the host for every extension, once; called from the plug-in's init.
    void init() noexcept;

    // [any-thread]
    const clap_host* host() const noexcept { return host_; }

    // [any-thread]
    void log(clap_log_severity severity, const char* message) const noexcept;
    void log(clap_log_severity severity, const std::string& message) const noexcept { log(severity, message.c_str()); }

    // [any-thread] Thread check: usable only when both functions are present.
    bool canUseThreadCheck() const noexcept;
    bool isMainThread() const noexcept;
    bool isAudioThread() const noexcept;
    // [any-thread] Checks the plug-in's own calls into the host; reports and lets the call proceed.
    void ensureMainThread(const char* name) const noexcept;

    // [any-thread] Completeness: absent → false silently; present but incomplete → false with a
    // message. The extensions are fetched once in init and never change after it.
    bool canUseTimerSupport() const noexcept;
    bool canUseParams() const noexcept;
    bool canUseLatency() const noexcept;
    bool canUseState() const noexcept;
    bool canUseGui() const noexcept;

    // [main-thread] The host's calls that belong to the main thread.
    bool timerSupportRegister(uint32_t periodMs, clap_id* timerId) const noexcept;
    bool timerSupportUnregister(clap_id timerId) const noexcept;
    void latencyChanged() const noexcept;
    void paramsRescan(clap_param_rescan_flags flags) const noexcept;
    void stateMarkDirty() const noexcept;
    // [any-thread] but the audio thread, which has process's output events instead.
    void paramsRequestFlush() const noexcept;
    // [any-thread]
    bool guiRequestResize(uint32_t width, uint32_t height) const noexcept;
    // [any-thread] Asks for on_main_thread.
    void requestCallback() const noexcept;

    // [main-thread] The host's preset-load extension, asked for only when a preset is loaded (a
    // 1.1.1 host is never asked); false when the host has none or it is incomplete.
    bool presetLoadOnError(uint32_t locationKind, const char* location, const char* loadKey, int32_t osError,
                           const char* message) const noexcept;
    bool presetLoadLoaded(uint32_t locationKind, const char* location, const char* loadKey) const noexcept;

    // [any-thread] after init, which writes them.
    const clap_host_log* hostLog = nullptr;
    const clap_host_thread_check* hostThreadCheck = nullptr;
    const clap_host_thread_pool* hostThreadPool = nullptr;
    const clap_host_audio_ports* hostAudioPorts = nullptr;
    const clap_host_audio_ports_config* hostAudioPortsConfig = nullptr;
    const clap_host_note_ports* hostNotePorts = nullptr;
    const clap_host_file_reference* hostFileReference = nullptr;
    const clap_host_latency* hostLatency = nullptr;
    const clap_host_gui* hostGui = nullptr;
    const clap_host_timer_support* hostTimerSupport = nullptr;
    const clap_host_posix_fd_support* hostPosixFdSupport = nullptr;
    const clap_host_params* hostParams = nullptr;
    const clap_host_track_info* hostTrackInfo = nullptr;
    const clap_host_state* hostState = nullptr;
    const clap_host_note_name* hostNoteName = nullptr;
    const clap_host_quick_controls* hostQuickControls = nullptr;
    const clap_host_voice_info* hostVoiceInfo = nullptr;

private:
    const clap_host_preset_load* hostPresetLoad() const noexcept;

    template <typename T>
    void fetch(const T*& slot, const char* id) noexcept;

    const clap_host* const host_;
};

} // namespace clap::helpers
