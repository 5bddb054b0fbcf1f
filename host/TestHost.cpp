/*
 * Acts as a CLAP host that records what a plug-in asks of it and can offer each extension in full,
 * with a function missing, or not at all. The constructor fills the C tables and starts one audio
 * thread, which runs tasks handed over by onAudioThread while the caller waits. Static callbacks
 * recover the object from the host pointer, then count, store or log the call. audioLock_ guards
 * the task hand-over and logLock_ the log and call lists.
 */
#include "host/TestHost.h"

#include <cstring>

namespace murmex::host {

TestHost::TestHost() : TestHost(Config{}) {}

// The constructing thread becomes the main thread for isMainThread.
TestHost::TestHost(const Config& config) : config_(config), mainThread_(std::this_thread::get_id())
{
    host_.clap_version = CLAP_VERSION_INIT;
    host_.host_data = this;
    host_.name = "Murmex test host";
    host_.vendor = "Quorvane";
    host_.url = "";
    host_.version = "1.0.0";
    host_.get_extension = config.getExtension ? getExtension : nullptr;
    host_.request_restart = requestRestart;
    host_.request_process = requestProcess;
    host_.request_callback = requestCallback;

    logExt_.log = log;
    threadCheckExt_ = {isMainThread, isAudioThread};
    // The incomplete tables are non-null but lack one function, so a plug-in that checks only the
    // table pointer is caught out.
    threadCheckIncomplete_ = {isMainThread, nullptr};
    paramsExt_ = {paramsRescan, paramsClear, paramsRequestFlush};
    paramsIncomplete_ = {paramsRescan, paramsClear, nullptr};
    stateExt_.mark_dirty = stateMarkDirty;
    latencyExt_.changed = latencyChanged;
    timerExt_ = {registerTimer, unregisterTimer};
    timerIncomplete_ = {registerTimer, nullptr};
    guiExt_ = {guiResizeHintsChanged, guiRequestResize, guiRequestShow, guiRequestHide, guiClosed};
    guiIncomplete_ = {guiResizeHintsChanged, nullptr, guiRequestShow, guiRequestHide, guiClosed};
    presetLoadExt_ = {presetLoadOnError, presetLoadLoaded};
    presetLoadIncomplete_ = {presetLoadOnError, nullptr};

    // Started after the tables are filled. The wait below holds the constructor until the thread
    // has published its id, so isAudioThread can compare against it from the first callback on.
    audioThread_ = std::thread([this] { audioThreadLoop(); });
    std::unique_lock<std::mutex> lock(audioLock_);
    audioWake_.wait(lock, [this] { return audioThreadId_ != std::thread::id(); });
}

TestHost::~TestHost()
{
    {
        // Set under the lock so the audio thread cannot miss it between testing its predicate and
        // going to sleep.
        std::lock_guard<std::mutex> lock(audioLock_);
        audioStop_ = true;
    }
    audioWake_.notify_all();
    audioThread_.join();
}

void TestHost::audioThreadLoop()
{
    std::unique_lock<std::mutex> lock(audioLock_);
    audioThreadId_ = std::this_thread::get_id();
    audioWake_.notify_all();
    for (;;) {
        // audioTaskDone_ being false means a task is pending. The same condition variable also
        // signals start-up, completion and stop, so every wait tests its own predicate.
        audioWake_.wait(lock, [this] { return audioStop_ || !audioTaskDone_; });
        if (audioStop_)
            return;
        auto task = std::move(audioTask_);
        // The task runs unlocked, so audioLock_ is not held during plug-in code. It must not
        // throw: nothing on this thread catches, and an escaping exception would terminate the
        // process.
        lock.unlock();
        task();
        lock.lock();
        audioTaskDone_ = true;
        audioWake_.notify_all();
    }
}

// Blocks until fn has run, so fn may capture the caller's locals by reference. Do not call it from
// a task already on the audio thread: that thread would wait for itself. There is one task slot,
// so callers must take turns.
void TestHost::onAudioThread(const std::function<void()>& fn)
{
    std::unique_lock<std::mutex> lock(audioLock_);
    audioTask_ = fn;
    audioTaskDone_ = false;
    audioWake_.notify_all();
    audioWake_.wait(lock, [this] { return audioTaskDone_; });
}

// Returns a copy, so the caller can read it while other threads go on logging.
std::vector<LogEntry> TestHost::logs() const
{
    std::lock_guard<std::mutex> lock(logLock_);
    return logs_;
}

void TestHost::clearLogs()
{
    std::lock_guard<std::mutex> lock(logLock_);
    logs_.clear();
}

// Counts exact matches of the whole text at any severity, whereas hasLog also compares the
// severity.
int TestHost::countLogs(const std::string& message) const
{
    std::lock_guard<std::mutex> lock(logLock_);
    int count = 0;
    for (const auto& entry : logs_)
        count += entry.message == message ? 1 : 0;
    return count;
}

bool TestHost::hasLog(const std::string& message, clap_log_severity severity) const
{
    std::lock_guard<std::mutex> lock(logLock_);
    for (const auto& entry : logs_)
        if (entry.message == message && entry.severity == severity)
            return true;
    return false;
}

std::vector<std::string> TestHost::calls() const
{
    std::lock_guard<std::mutex> lock(logLock_);
    return calls_;
}

void TestHost::recordCall(const std::string& call)
{
    {
        std::lock_guard<std::mutex> lock(logLock_);
        calls_.push_back(call);
    }
    // Called after the lock is released, so the hook may use calls() or trigger another recorded
    // call without deadlocking on logLock_. It runs on whichever thread made the host call.
    if (onCall)
        onCall(call);
}

const void* CLAP_ABI TestHost::getExtension(const clap_host* host, const char* id)
{
    auto& h = self(host);
    const auto& c = h.config_;
    // Maps the configured offer to the full table, the incomplete one or null, which is also the
    // answer for ids not matched below.
    const auto pick = [](Offer offer, const void* full, const void* incomplete) -> const void* {
        switch (offer) {
        case Offer::Offered: return full;
        case Offer::Incomplete: return incomplete;
        default: return nullptr;
        }
    };
    if (std::strcmp(id, CLAP_EXT_LOG) == 0)
        return pick(c.log, &h.logExt_, &h.logIncomplete_);
    if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0)
        return pick(c.threadCheck, &h.threadCheckExt_, &h.threadCheckIncomplete_);
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
        return pick(c.params, &h.paramsExt_, &h.paramsIncomplete_);
    if (std::strcmp(id, CLAP_EXT_STATE) == 0)
        return pick(c.state, &h.stateExt_, &h.stateIncomplete_);
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0)
        return pick(c.latency, &h.latencyExt_, &h.latencyIncomplete_);
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return pick(c.timerSupport, &h.timerExt_, &h.timerIncomplete_);
    if (std::strcmp(id, CLAP_EXT_GUI) == 0)
        return pick(c.gui, &h.guiExt_, &h.guiIncomplete_);
    // The preset-load extension answers to two ids, and both give the same table.
    if (std::strcmp(id, CLAP_EXT_PRESET_LOAD) == 0 || std::strcmp(id, CLAP_EXT_PRESET_LOAD_COMPAT) == 0)
        return pick(c.presetLoad, &h.presetLoadExt_, &h.presetLoadIncomplete_);
    return nullptr;
}

// These three only count: nothing is restarted, processed or called back, and no entry goes into
// calls().
void CLAP_ABI TestHost::requestRestart(const clap_host* host) { ++self(host).requestRestartCount; }
void CLAP_ABI TestHost::requestProcess(const clap_host* host) { ++self(host).requestProcessCount; }
void CLAP_ABI TestHost::requestCallback(const clap_host* host) { ++self(host).requestCallbackCount; }

void CLAP_ABI TestHost::log(const clap_host* host, clap_log_severity severity, const char* message)
{
    auto& h = self(host);
    std::lock_guard<std::mutex> lock(h.logLock_);
    // Messages go to logs_ only, so they neither appear in calls() nor trigger onCall.
    h.logs_.push_back({severity, message != nullptr ? message : ""});
}

bool CLAP_ABI TestHost::isMainThread(const clap_host* host)
{
    auto& h = self(host);
    // The inequality flips the answer when lyingThreadCheck is set: on the main thread, true !=
    // false gives true, but true != true gives false.
    return (std::this_thread::get_id() == h.mainThread_) != h.config_.lyingThreadCheck;
}

bool CLAP_ABI TestHost::isAudioThread(const clap_host* host)
{
    auto& h = self(host);
    return (std::this_thread::get_id() == h.audioThreadId_) != h.config_.lyingThreadCheck;
}

void CLAP_ABI TestHost::paramsRescan(const clap_host* host, clap_param_rescan_flags flags)
{
    auto& h = self(host);
    // Flags and count are updated before recordCall, so an onCall hook already sees them. Flags of
    // 4 are recorded as "params.rescan 4".
    h.lastRescanFlags = flags;
    ++h.paramsRescanCount;
    h.recordCall("params.rescan " + std::to_string(flags));
}

void CLAP_ABI TestHost::paramsClear(const clap_host* host, clap_id, clap_param_clear_flags) { ++self(host).paramsClearCount; }
void CLAP_ABI TestHost::paramsRequestFlush(const clap_host* host) { ++self(host).paramsRequestFlushCount; }

void CLAP_ABI TestHost::stateMarkDirty(const clap_host* host)
{
    ++self(host).stateMarkDirtyCount;
    self(host).recordCall("state.mark_dirty");
}

void CLAP_ABI TestHost::latencyChanged(const clap_host* host)
{
    ++self(host).latencyChangedCount;
    self(host).recordCall("latency.changed");
}

bool CLAP_ABI TestHost::registerTimer(const clap_host* host, uint32_t periodMs, clap_id* id)
{
    auto& h = self(host);
    // Ids count upwards and are not reused after unregistering, so each registration can be
    // matched to its removal. A null id pointer still uses one up and is recorded.
    const clap_id given = h.nextTimerId_++;
    if (id != nullptr)
        *id = given;
    h.timerRegistrations.push_back({periodMs, given});
    return true;
}

bool CLAP_ABI TestHost::unregisterTimer(const clap_host* host, clap_id id)
{
    // Accepts any id, registered or not; the list keeps order and duplicates for the caller to
    // compare.
    self(host).timerUnregistrations.push_back(id);
    return true;
}

// Shares one counter with show, hide and closed; only resize requests are counted apart.
void CLAP_ABI TestHost::guiResizeHintsChanged(const clap_host* host) { ++self(host).guiOtherRequestCount; }

bool CLAP_ABI TestHost::guiRequestResize(const clap_host* host, uint32_t, uint32_t)
{
    // Agrees to the resize without looking at the size or changing a window.
    ++self(host).guiRequestResizeCount;
    return true;
}

bool CLAP_ABI TestHost::guiRequestShow(const clap_host* host)
{
    ++self(host).guiOtherRequestCount;
    return true;
}

bool CLAP_ABI TestHost::guiRequestHide(const clap_host* host)
{
    ++self(host).guiOtherRequestCount;
    return true;
}

void CLAP_ABI TestHost::guiClosed(const clap_host* host, bool) { ++self(host).guiOtherRequestCount; }

namespace {
// Copies the C strings, whose lifetime ends with the plug-in's control, and keeps null distinct
// from empty through the two has flags.
PresetLoadReport presetLoadReport(uint32_t locationKind, const char* location, const char* loadKey)
{
    PresetLoadReport report;
    report.locationKind = locationKind;
    report.hasLocation = location != nullptr;
    report.location = location != nullptr ? location : "";
    report.hasLoadKey = loadKey != nullptr;
    report.loadKey = loadKey != nullptr ? loadKey : "";
    return report;
}
} // namespace

void CLAP_ABI TestHost::presetLoadOnError(const clap_host* host, uint32_t locationKind, const char* location,
                                          const char* loadKey, int32_t osError, const char* message)
{
    auto report = presetLoadReport(locationKind, location, loadKey);
    report.osError = osError;
    report.message = message != nullptr ? message : "";
    // Stored before recordCall, so an onCall hook can read the report of the call it is being told
    // about; presetLoadLoaded keeps the same order.
    self(host).presetLoadErrors.push_back(report);
    self(host).recordCall("preset-load.on_error");
}

void CLAP_ABI TestHost::presetLoadLoaded(const clap_host* host, uint32_t locationKind, const char* location, const char* loadKey)
{
    self(host).presetsLoaded.push_back(presetLoadReport(locationKind, location, loadKey));
    self(host).recordCall("preset-load.loaded");
}

} // namespace murmex::host
