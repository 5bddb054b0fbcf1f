#pragma once
// What a host's main loop does for a plug-in with an editor: a timer every 20 ms that calls the
// plug-in's on_timer for each timer it registered, serves on_main_thread when the plug-in asked
// for a callback, and calls params.flush when the plug-in asked for one, keeping what it pushes.
// [main-thread]
#include "host/Events.h"
#include "host/PluginInstance.h"
#include "host/TestHost.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace murmex::host {

// One parameter event the plug-in sent to the host.
struct ParamEventRecord {
    uint16_t type;    // CLAP_EVENT_PARAM_VALUE, _GESTURE_BEGIN or _GESTURE_END
    clap_id paramId;
    double value;     // value events only
};

class HostTimerPump {
public:
    static constexpr std::chrono::milliseconds kTickPeriod{20};

    HostTimerPump(TestHost& host, PluginInstance& plugin);

    // One host timer tick of 20 ms. The plug-in's framework times its own timers on a thread of its
    // own by the real clock and posts them to a queue that only on_timer empties; so a tick lets its
    // 20 ms pass while it serves that queue every millisecond, as a host's event loop would wake for
    // the plug-in's messages. A timer of the plug-in's that falls due fires within the tick it falls
    // in, and N consecutive ticks span N x 20 ms of the clock the framework's timers run on.
    void tick();
    void ticks(int count);
    // Serves pending callback and flush requests now, without a timer call.
    void serveRequests();

    int tickCount() const noexcept { return tickCount_; }
    // Parameter events pushed by the plug-in at flushes, in order.
    const std::vector<ParamEventRecord>& flushed() const noexcept { return flushed_; }
    void clearFlushed() { flushed_.clear(); }

private:
    void dispatchTimers();

    TestHost& host_;
    PluginInstance& plugin_;
    const clap_plugin_timer_support* timerSupport_ = nullptr;
    const clap_plugin_params* params_ = nullptr;
    int seenCallbackRequests_ = 0;
    int seenFlushRequests_ = 0;
    int tickCount_ = 0;
    std::chrono::steady_clock::time_point nextDeadline_;
    std::vector<ParamEventRecord> flushed_;
};

} // namespace murmex::host
