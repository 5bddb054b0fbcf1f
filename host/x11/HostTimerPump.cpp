/*
 * Plays the part of a host's main loop by polling what TestHost has recorded. Each pass of a tick
 * first calls the plug-in's on_timer, then compares the request counters with the last values
 * seen, so a request made inside on_timer is served in the same pass. Parameter events that a
 * flush returns are kept in arrival order.
 */
#include "host/x11/HostTimerPump.h"

#include <thread>

namespace murmex::host {

// Starts from the current counts, so requests made before the pump existed are not served.
HostTimerPump::HostTimerPump(TestHost& host, PluginInstance& plugin)
    : host_(host), plugin_(plugin),
      timerSupport_(plugin.extension<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT)),
      params_(plugin.extension<clap_plugin_params>(CLAP_EXT_PARAMS)),
      seenCallbackRequests_(host.requestCallbackCount.load()), seenFlushRequests_(host.paramsRequestFlushCount.load())
{
}

void HostTimerPump::dispatchTimers()
{
    if (timerSupport_ == nullptr || plugin_.plugin() == nullptr)
        return;
    // Registrations stay listed after they end, so an id is live until it appears among the
    // unregistrations. The registered period plays no part here.
    for (const auto& registration : host_.timerRegistrations) {
        bool unregistered = false;
        for (clap_id gone : host_.timerUnregistrations)
            unregistered = unregistered || gone == registration.id;
        if (!unregistered)
            timerSupport_->on_timer(plugin_.plugin(), registration.id);
    }
}

void HostTimerPump::serveRequests()
{
    if (plugin_.plugin() == nullptr)
        return;
    const int callbacks = host_.requestCallbackCount.load();
    if (callbacks != seenCallbackRequests_) {
        // Stored before the call, so a request made from inside it is served on the next pass.
        // Requests in between merge: 3 to 5 gives one call.
        seenCallbackRequests_ = callbacks;
        plugin_.onMainThread();
    }
    const int flushes = host_.paramsRequestFlushCount.load();
    if (flushes != seenFlushRequests_ && params_ != nullptr) {
        seenFlushRequests_ = flushes;
        EventList in, out;
        params_->flush(plugin_.plugin(), in.in(), out.out());
        for (uint32_t i = 0; i < out.size(); ++i) {
            const auto* header = out.get(i);
            if (header->space_id != CLAP_CORE_EVENT_SPACE_ID)
                continue;
            if (header->type == CLAP_EVENT_PARAM_VALUE) {
                const auto* event = out.getAs<clap_event_param_value>(i);
                flushed_.push_back({header->type, event->param_id, event->value});
            } else if (header->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || header->type == CLAP_EVENT_PARAM_GESTURE_END) {
                const auto* event = out.getAs<clap_event_param_gesture>(i);
                flushed_.push_back({header->type, event->param_id, 0.0});
            }
        }
    }
}

void HostTimerPump::tick()
{
    // A fixed-rate timer, as a host's: the ticks keep a 20 ms grid while the caller keeps up (a
    // short pause between ticks is made up), and start a new grid after a longer pause.
    const auto now = std::chrono::steady_clock::now();
    // With a deadline of 100 ms, a tick starting at 115 ends at 120; one starting at 121 ends at
    // 141.
    if (tickCount_ == 0 || now > nextDeadline_ + kTickPeriod)
        nextDeadline_ = now;
    nextDeadline_ += kTickPeriod;
    const auto end = nextDeadline_;
    do {
        dispatchTimers();
        serveRequests();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < end);
    ++tickCount_;
}

void HostTimerPump::ticks(int count)
{
    for (int i = 0; i < count; ++i)
        tick();
}

} // namespace murmex::host
