#pragma once
// A configurable clap_host for driving a plug-in: each host extension can be offered, withheld or
// offered incomplete, and every call the plug-in makes into the host is recorded.
#include "clap_ext_missing.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace murmex::host {

enum class Offer {
    Withheld,   // get_extension answers null
    Offered,    // every function present
    Incomplete, // at least one function null (see each extension below)
};

struct LogEntry {
    clap_log_severity severity;
    std::string message;
};

// One call of the host's preset-load on_error or loaded (null texts kept apart from empty ones).
struct PresetLoadReport {
    uint32_t locationKind = 0;
    bool hasLocation = false;
    std::string location;
    bool hasLoadKey = false;
    std::string loadKey;
    int32_t osError = 0;  // on_error only
    std::string message;  // on_error only
};

struct TimerRegistration {
    uint32_t periodMs;
    clap_id id;
};

class TestHost {
public:
    // Offers for the host extensions; change them before the plug-in's init (it fetches them once).
    struct Config {
        bool getExtension = true;             // false: clap_host.get_extension is null (fixed at construction)
        Offer log = Offer::Offered;           // Incomplete: log function null
        Offer threadCheck = Offer::Withheld;  // Incomplete: only is_main_thread
        Offer params = Offer::Offered;        // Incomplete: request_flush null
        Offer state = Offer::Offered;         // Incomplete: mark_dirty null
        Offer latency = Offer::Offered;       // Incomplete: changed null
        Offer timerSupport = Offer::Offered;  // Incomplete: unregister_timer null
        Offer gui = Offer::Offered;           // Incomplete: request_resize null
        Offer presetLoad = Offer::Offered;    // CLAP 1.2, under both ids; Incomplete: loaded null
        // The thread check answers the opposite of the truth.
        bool lyingThreadCheck = false;
    };

    TestHost();
    explicit TestHost(const Config& config);
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    const clap_host* clapHost() const noexcept { return &host_; }
    Config& config() noexcept { return config_; }

    // Runs fn synchronously on the host's audio thread (a worker thread the host owns).
    void onAudioThread(const std::function<void()>& fn);
    // The thread that created the host is its main thread.
    std::thread::id mainThread() const noexcept { return mainThread_; }

    // Recorded calls.
    std::vector<LogEntry> logs() const;
    void clearLogs();
    // Messages logged with exactly this text.
    int countLogs(const std::string& message) const;
    bool hasLog(const std::string& message, clap_log_severity severity) const;

    std::atomic<int> requestCallbackCount{0};
    std::atomic<int> requestRestartCount{0};
    std::atomic<int> requestProcessCount{0};
    std::atomic<int> paramsRescanCount{0};
    std::atomic<uint32_t> lastRescanFlags{0};
    std::atomic<int> paramsClearCount{0};
    std::atomic<int> paramsRequestFlushCount{0};
    std::atomic<int> stateMarkDirtyCount{0};
    std::atomic<int> latencyChangedCount{0};
    std::atomic<int> guiRequestResizeCount{0};
    std::atomic<int> guiOtherRequestCount{0};
    // Host extension calls in the order they arrived ("latency.changed", "params.rescan 7", ...).
    std::vector<std::string> calls() const;
    // Called after each recorded extension call (to re-enter the plug-in from the host, say).
    std::function<void(const std::string& call)> onCall;

    // The plug-in's reports through the host's preset-load extension, in order. [main-thread]
    std::vector<PresetLoadReport> presetLoadErrors;
    std::vector<PresetLoadReport> presetsLoaded;

    std::vector<TimerRegistration> timerRegistrations;
    std::vector<clap_id> timerUnregistrations;

private:
    static TestHost& self(const clap_host* host) { return *static_cast<TestHost*>(host->host_data); }
    static const void* CLAP_ABI getExtension(const clap_host* host, const char* id);
    static void CLAP_ABI requestRestart(const clap_host* host);
    static void CLAP_ABI requestProcess(const clap_host* host);
    static void CLAP_ABI requestCallback(const clap_host* host);
    static void CLAP_ABI log(const clap_host* host, clap_log_severity severity, const char* message);
    static bool CLAP_ABI isMainThread(const clap_host* host);
    static bool CLAP_ABI isAudioThread(const clap_host* host);
    static void CLAP_ABI paramsRescan(const clap_host* host, clap_param_rescan_flags flags);
    static void CLAP_ABI paramsClear(const clap_host* host, clap_id id, clap_param_clear_flags flags);
    static void CLAP_ABI paramsRequestFlush(const clap_host* host);
    static void CLAP_ABI stateMarkDirty(const clap_host* host);
    static void CLAP_ABI latencyChanged(const clap_host* host);
    static bool CLAP_ABI registerTimer(const clap_host* host, uint32_t periodMs, clap_id* id);
    static bool CLAP_ABI unregisterTimer(const clap_host* host, clap_id id);
    static void CLAP_ABI guiResizeHintsChanged(const clap_host* host);
    static bool CLAP_ABI guiRequestResize(const clap_host* host, uint32_t width, uint32_t height);
    static bool CLAP_ABI guiRequestShow(const clap_host* host);
    static bool CLAP_ABI guiRequestHide(const clap_host* host);
    static void CLAP_ABI guiClosed(const clap_host* host, bool wasDestroyed);
    static void CLAP_ABI presetLoadOnError(const clap_host* host, uint32_t locationKind, const char* location,
                                           const char* loadKey, int32_t osError, const char* message);
    static void CLAP_ABI presetLoadLoaded(const clap_host* host, uint32_t locationKind, const char* location,
                                          const char* loadKey);

    void audioThreadLoop();
    void recordCall(const std::string& call);

    Config config_;
    clap_host host_{};
    std::thread::id mainThread_;

    clap_host_log logExt_{};
    clap_host_log logIncomplete_{};
    clap_host_thread_check threadCheckExt_{};
    clap_host_thread_check threadCheckIncomplete_{};
    clap_host_params paramsExt_{};
    clap_host_params paramsIncomplete_{};
    clap_host_state stateExt_{};
    clap_host_state stateIncomplete_{};
    clap_host_latency latencyExt_{};
    clap_host_latency latencyIncomplete_{};
    clap_host_timer_support timerExt_{};
    clap_host_timer_support timerIncomplete_{};
    clap_host_gui guiExt_{};
    clap_host_gui guiIncomplete_{};
    clap_host_preset_load presetLoadExt_{};
    clap_host_preset_load presetLoadIncomplete_{};

    mutable std::mutex logLock_;
    std::vector<LogEntry> logs_;
    std::vector<std::string> calls_;
    clap_id nextTimerId_ = 7;

    std::mutex audioLock_;
    std::condition_variable audioWake_;
    std::function<void()> audioTask_;
    bool audioTaskDone_ = true;
    bool audioStop_ = false;
    std::thread audioThread_;
    std::thread::id audioThreadId_;
};

} // namespace murmex::host
