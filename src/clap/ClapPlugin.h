/*
 * A host call arrives at a static entry point, which recovers the object from plugin_data, tests
 * the call against the stored flags and then runs the matching virtual operation; the flags change
 * around that operation, so their order matters to overrides. The record starts with init and
 * destroy alone, and init fills in the rest. Extensions are handed out by clapExtension, which
 * asks the derived class what it implements. Work for the main thread waits in a locked queue that
 * on_main_thread and destroy empty. Destroy ends by deleting the object, so it must have been
 * created with new.
 */
#pragma once
// The plug-in base: owns the clap_plugin record the host holds, turns every CLAP function of the
// record and of each extension into a virtual operation, checks the host's conduct (thread, call
// order, arguments) before forwarding, and keeps the life-cycle and GUI flags those checks read.
#include "clap/HostProxy.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

namespace clap::helpers {

// What happens after a host error has been reported.
enum class MisbehaviourHandler { Ignore = 0, Terminate = 1 };

// How much of the host's conduct is checked: None forwards blindly, Minimal runs every check.
enum class CheckingLevel { None = 0, Minimal = 1, Maximal = 2 };

// Both parameters are fixed at compile time: h decides what follows a reported host error, l
// whether the checks run. The code compares l with None alone, so Minimal and Maximal behave the
// same here. With None, arguments reach the virtual operations largely untested, so an override
// that may run at that level has to test its own pointers and indexes.
template <MisbehaviourHandler h, CheckingLevel l>
class Plugin {
public:
    // [any-thread] The record the factory hands to the host.
    const clap_plugin* clapPlugin() const noexcept { return &plugin_; }

protected:
    // The operations below are called by the entry points after their checks, on the thread that
    // the heading of each group names, unless a function is marked otherwise.

    // [main-thread] From the factory's create_plugin.
    Plugin(const clap_plugin_descriptor* desc, const clap_host* host) noexcept : host_(host)
    {
        // The descriptor is kept by pointer, not copied, so it must outlive every instance made
        // from it.
        plugin_.desc = desc;
        // Stored as a Plugin pointer, because from() casts the void pointer back to exactly that
        // type. Storing a derived pointer here could give a wrong address once the derived class
        // has several bases.
        plugin_.plugin_data = this;
        plugin_.init = clapInit;
        plugin_.destroy = clapDestroy;
        // These stay null until clapInit fills them, so init and destroy are the two functions a
        // host can call through a fresh record.
        plugin_.activate = nullptr;
        plugin_.deactivate = nullptr;
        plugin_.start_processing = nullptr;
        plugin_.stop_processing = nullptr;
        plugin_.reset = nullptr;
        plugin_.process = nullptr;
        plugin_.get_extension = nullptr;
        plugin_.on_main_thread = nullptr;
    }

    // Has to be virtual: clapDestroy deletes the derived object through a Plugin pointer.
    virtual ~Plugin() = default;

    // The host holds the address of plugin_, and plugin_data holds the address of this object. A
    // copy would carry a record that still leads to the original.
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    //---- core [main-thread] ----------------------------------------------------------------------
    virtual bool init() noexcept { return true; }
    // While this runs, isActive() and sampleRate() still give the values from before the call, so
    // an override must use its arguments. Returning false leaves both as they were.
    virtual bool activate(double /*sampleRate*/, uint32_t /*minFrames*/, uint32_t /*maxFrames*/) noexcept { return true; }
    // Called with isActive() still true and sampleRate() still set; both are cleared once it
    // returns.
    virtual void deactivate() noexcept {}
    // [audio-thread] startProcessing, stopProcessing, process and reset, between activate and deactivate.
    virtual bool startProcessing() noexcept { return true; }
    // isProcessing() is still true during this call and is cleared afterwards, while
    // startProcessing runs before the flag is set.
    virtual void stopProcessing() noexcept {}
    virtual clap_process_status process(const clap_process* /*process*/) noexcept { return CLAP_PROCESS_SLEEP; }
    virtual void reset() noexcept {}
    // [main-thread] After the plug-in's request_callback.
    virtual void onMainThread() noexcept {}
    // [any-thread] As are the implements… questions of every group below, which it asks.
    virtual const void* extension(const char* /*id*/) noexcept { return nullptr; }

    //---- latency, tail, render, thread pool [main-thread] ----------------------------------------
    virtual bool implementsLatency() const noexcept { return false; }
    virtual uint32_t latencyGet() const noexcept { return 0; }
    virtual bool implementsTail() const noexcept { return false; }
    // [main-thread or audio-thread]
    virtual uint32_t tailGet() const noexcept { return 0; }
    virtual bool implementsRender() const noexcept { return false; }
    // Answering true tells the host that the plug-in cannot be rendered faster or slower than real
    // time.
    virtual bool renderHasHardRealtimeRequirement() noexcept { return false; }
    virtual bool renderSetMode(clap_plugin_render_mode /*mode*/) noexcept { return false; }
    virtual bool implementsThreadPool() const noexcept { return false; }
    // [thread-pool thread] Run by the host's pool while process waits for it.
    virtual void threadPoolExec(uint32_t /*taskIndex*/) noexcept {}

    //---- state [main-thread] ---------------------------------------------------------------------
    virtual bool implementsState() const noexcept { return false; }
    virtual bool stateSave(const clap_ostream* /*stream*/) noexcept { return false; }
    virtual bool stateLoad(const clap_istream* /*stream*/) noexcept { return false; }
    virtual bool implementsStateContext() const noexcept { return false; }
    // With the checks on, reached only with one of the three context types the ABI defines.
    virtual bool stateContextSave(const clap_ostream* stream, uint32_t /*contextType*/) noexcept { return stateSave(stream); }
    // The context type is dropped by default, so preset, duplicate and project states are all read
    // and written alike until a derived class overrides these two.
    virtual bool stateContextLoad(const clap_istream* stream, uint32_t /*contextType*/) noexcept { return stateLoad(stream); }

    //---- preset load, remote controls, track info [main-thread] ----------------------------------
    virtual bool implementsPresetLoad() const noexcept { return false; }
    // Both strings may be null and come through unchecked at every checking level, so the override
    // must test them before reading.
    virtual bool presetLoadFromLocation(uint32_t /*locationKind*/, const char* /*location*/, const char* /*loadKey*/) noexcept { return false; }
    virtual bool implementsRemoteControls() const noexcept { return false; }
    virtual uint32_t remoteControlsCount() const noexcept { return 0; }
    // With the checks on, reached only with an index below remoteControlsCount(); always with a page.
    virtual bool remoteControlsGet(uint32_t /*pageIndex*/, clap_remote_controls_page* /*page*/) const noexcept { return false; }
    virtual bool implementsTrackInfo() const noexcept { return false; }
    virtual void trackInfoChanged() noexcept {}

    //---- audio ports [main-thread] ---------------------------------------------------------------
    virtual bool implementsAudioPorts() const noexcept { return false; }
    virtual uint32_t audioPortsCount(bool /*isInput*/) const noexcept { return 0; }
    virtual bool audioPortsInfo(uint32_t /*index*/, bool /*isInput*/, clap_audio_port_info* /*info*/) const noexcept { return false; }
    virtual uint32_t audioPortsConfigCount() const noexcept { return 0; }
    virtual bool audioPortsGetConfig(uint32_t /*index*/, clap_audio_ports_config* /*config*/) const noexcept { return false; }
    virtual bool audioPortsSetConfig(clap_id /*configId*/) noexcept { return false; }

    //---- params [main-thread] --------------------------------------------------------------------
    virtual bool implementsParams() const noexcept { return false; }
    virtual uint32_t paramsCount() const noexcept { return 0; }
    virtual bool paramsInfo(uint32_t /*index*/, clap_param_info* /*info*/) const noexcept { return false; }
    virtual bool paramsValue(clap_id /*id*/, double* /*value*/) noexcept { return false; }
    virtual bool paramsValueToText(clap_id /*id*/, double /*value*/, char* /*display*/, uint32_t /*size*/) noexcept { return false; }
    virtual bool paramsTextToValue(clap_id /*id*/, const char* /*display*/, double* /*value*/) noexcept { return false; }
    // [audio-thread] while active, [main-thread] while not.
    virtual void paramsFlush(const clap_input_events* /*in*/, const clap_output_events* /*out*/) noexcept {}
    // Walks the parameters one by one until an id matches, and runs for each checked value,
    // value_to_text and text_to_value call. With 200 parameters an unknown id costs 200 paramsInfo
    // calls, so a derived class with a lookup table does better to override it. It relies on
    // paramsInfo filling info.id whenever that returns true.
    virtual bool isValidParamId(clap_id id) const noexcept
    {
        const uint32_t count = paramsCount();
        clap_param_info info{};
        for (uint32_t i = 0; i < count; ++i)
            if (paramsInfo(i, &info) && info.id == id)
                return true;
        return false;
    }

    //---- quick controls [main-thread] ------------------------------------------------------------
    virtual bool implementQuickControls() const noexcept { return false; }
    virtual uint32_t quickControlsPageCount() noexcept { return 0; }
    virtual bool quickControlsPageGet(uint32_t /*pageIndex*/, clap_quick_controls_page* /*page*/) noexcept { return false; }
    virtual void quickControlsSelectPage(clap_id /*pageId*/) noexcept {}
    virtual clap_id quickControlsSelectedPage() noexcept { return CLAP_INVALID_ID; }

    //---- note ports, note names [main-thread] ----------------------------------------------------
    virtual bool implementsNotePorts() const noexcept { return false; }
    virtual uint32_t notePortsCount(bool /*isInput*/) const noexcept { return 0; }
    virtual bool notePortsInfo(uint32_t /*index*/, bool /*isInput*/, clap_note_port_info* /*info*/) const noexcept { return false; }
    virtual bool implementsNoteName() const noexcept { return false; }
    virtual uint32_t noteNameCount() noexcept { return 0; }
    virtual bool noteNameGet(uint32_t /*index*/, clap_note_name* /*noteName*/) noexcept { return false; }

    //---- timer, fd [main-thread] -----------------------------------------------------------------
    virtual bool implementsTimerSupport() const noexcept { return false; }
    virtual void onTimer(clap_id /*timerId*/) noexcept {}
    virtual bool implementsPosixFdSupport() const noexcept { return false; }
    virtual void onPosixFd(int /*fd*/, clap_posix_fd_flags_t /*flags*/) noexcept {}

    //---- gui [main-thread] -----------------------------------------------------------------------
    virtual bool implementsGui() const noexcept { return false; }
    virtual bool guiIsApiSupported(const char* /*api*/, bool /*isFloating*/) noexcept { return false; }
    virtual bool guiGetPreferredApi(const char** /*api*/, bool* /*isFloating*/) noexcept { return false; }
    virtual bool guiCreate(const char* /*api*/, bool /*isFloating*/) noexcept { return false; }
    virtual void guiDestroy() noexcept {}
    virtual bool guiSetScale(double /*scale*/) noexcept { return false; }
    virtual bool guiShow() noexcept { return false; }
    virtual bool guiHide() noexcept { return false; }
    virtual bool guiGetSize(uint32_t* /*width*/, uint32_t* /*height*/) noexcept { return false; }
    virtual bool guiCanResize() const noexcept { return false; }
    virtual bool guiGetResizeHints(clap_gui_resize_hints* /*hints*/) noexcept { return false; }
    // By default this answers with the current size. A GUI that can be resized but keeps this
    // default has every set_size to another size reported as unadjusted, as long as guiGetSize
    // succeeds.
    virtual bool guiAdjustSize(uint32_t* width, uint32_t* height) noexcept { return guiGetSize(width, height); }
    virtual bool guiSetSize(uint32_t /*width*/, uint32_t /*height*/) noexcept { return false; }
    virtual void guiSuggestTitle(const char* /*title*/) noexcept {}
    virtual bool guiSetParent(const clap_window* /*window*/) noexcept { return false; }
    virtual bool guiSetTransient(const clap_window* /*window*/) noexcept { return false; }

    //---- voice info [main-thread] ----------------------------------------------------------------
    virtual bool implementsVoiceInfo() const noexcept { return false; }
    virtual bool voiceInfoGet(clap_voice_info* /*info*/) noexcept { return false; }

    // [any-thread] Receives a copy of every host-misbehaviour message before it goes to the host.
    virtual void logTee(clap_log_severity /*severity*/, const char* /*message*/) noexcept {}

    //---- services for the derived class ------------------------------------------------------
    // [any-thread]
    void log(clap_log_severity severity, const std::string& message) const noexcept { host_.log(severity, message); }

    // [any-thread] Reports a host error and carries on (or ends the process when so instantiated).
    void hostMisbehaving(const std::string& message) noexcept
    {
        // The tee runs first and gets the raw characters of message, which are valid for the
        // duration of the call; an override that keeps the text must copy it.
        logTee(CLAP_LOG_HOST_MISBEHAVING, message.c_str());
        host_.log(CLAP_LOG_HOST_MISBEHAVING, message);
        // Ending the process comes last, so that both the tee and the host have been given the
        // reason. With Ignore the branch is not compiled in, and the caller decides whether to
        // refuse the call or go on.
        if constexpr (h == MisbehaviourHandler::Terminate)
            std::terminate();
    }

    // [any-thread] Reports the call's name when the host's thread check says this is not the main
    // thread (below: not the audio thread).
    void ensureMainThread(const char* name) noexcept
    {
        // This function reports and returns nothing, so a call on the wrong thread still goes
        // ahead in the entry point that asked. Without checks the host is not even queried.
        if constexpr (l == CheckingLevel::None)
            return;
        // A host without the thread check cannot be asked, so its calls pass without a report.
        if (!host_.canUseThreadCheck() || host_.isMainThread())
            return;
        // The text is built after the test has failed; on the usual path nothing is allocated,
        // which matters more in the audio-thread twin below, called for each process block.
        hostMisbehaving(std::string("Host called the method ") + name
                        + "() on wrong thread! It must be called on main thread!");
    }

    void ensureAudioThread(const char* name) noexcept
    {
        if constexpr (l == CheckingLevel::None)
            return;
        // This runs before each process call, so the usual way out has to stay cheap: two
        // questions to host_ and no string work.
        if (!host_.canUseThreadCheck() || host_.isAudioThread())
            return;
        hostMisbehaving(std::string("Host called the method ") + name
                        + "() on wrong thread! It must be called on audio thread!");
    }

    // [any-thread] Runs at once on the main thread (when the host can tell), else queues the
    // callback and asks the host for on_main_thread.
    void runOnMainThread(std::function<void()> callback)
    {
        // On this path the callback has finished when the function returns, and an exception from
        // it reaches the caller. On the queued path it runs later, and its exceptions are
        // swallowed. Without the host's thread check even calls from the main thread are queued,
        // so callers must not count on the work being done on return.
        if (host_.canUseThreadCheck() && host_.isMainThread()) {
            callback();
            return;
        }
        // Callers may come from different threads, so the lock guards the deque. It can block, and
        // push_back can allocate, which makes this path a poor fit for the audio thread.
        std::lock_guard<std::mutex> guard(callbackLock_);
        // The callback is moved in, so whatever it captured must stay valid until on_main_thread
        // or destroy runs it.
        callbacks_.push_back(std::move(callback));
        host_.requestCallback();
    }

    // [main-thread] Runs the queued callbacks in order, outside the lock; callbacks may queue more.
    void runCallbacksOnMainThread() noexcept
    {
        // A call from another thread is logged against the plug-in and leaves the queue as it is,
        // for a later call on the main thread. If the host cannot tell threads apart, the caller
        // is believed.
        if (host_.canUseThreadCheck() && !host_.isMainThread()) {
            host_.log(CLAP_LOG_PLUGIN_MISBEHAVING, "plugin called runCallbacksOnMainThread(), but not on the main thread!");
            return;
        }
        // The loop ends when the queue is empty, not after the callbacks present at the start. On
        // a host without the thread check, a callback that queues itself again each time would
        // therefore keep it from ending.
        for (;;) {
            std::function<void()> callback;
            {
                // The lock covers just the test, the move and the pop. std::mutex is not
                // recursive, so calling the callback with it held would deadlock as soon as that
                // callback queued another one.
                std::lock_guard<std::mutex> guard(callbackLock_);
                if (callbacks_.empty())
                    return;
                callback = std::move(callbacks_.front());
                callbacks_.pop_front();
            }
            // The function is noexcept, so an escaping exception would end the process. Caught
            // here, it costs one callback and the following ones still run.
            try {
                callback();
            } catch (...) {
                // No exception crosses the CLAP boundary.
            }
        }
    }

    // [main-thread] The life-cycle and GUI flags, written by the entry points on the main thread;
    // isProcessing() is the audio thread's own [audio-thread].
    bool isBeingDestroyed() const noexcept { return isBeingDestroyed_; }
    // The flags are plain members without atomics. The audio-thread entry points read isActive_ as
    // well, and rely on the host's call order: activate returns before processing starts, and
    // processing stops before deactivate.
    bool isActive() const noexcept { return isActive_; }
    bool isProcessing() const noexcept { return isProcessing_; }
    // Zero while the plug-in is not active, so code that divides by it must test isActive() first.
    double sampleRate() const noexcept { return sampleRate_; }
    bool isGuiCreated() const noexcept { return isGuiCreated_; }
    // Set from the host's request before guiCreate runs, so an override can already read it there.
    bool isGuiFloating() const noexcept { return isGuiFloating_; }
    // True once guiSetParent has succeeded, until the GUI is destroyed or created anew.
    bool isGuiEmbedded() const noexcept { return isGuiEmbedded_; }
    // The api name from the latest create call that passed the checks, or empty if that name was
    // null. It is kept after a failed create and after destroy, so isGuiCreated() is the test for
    // a live GUI.
    const std::string& guiApi() const noexcept { return guiApi_; }

    HostProxy host_;

private:
    // An ordinary function rather than if constexpr, so the checking code is compiled at each
    // level and the constant result lets the compiler drop it for None.
    static bool checksOn() noexcept { return l != CheckingLevel::None; }

    // Stream formatting keeps sample rates short in messages: 48000.0 becomes 48000, where
    // std::to_string would give 48000.000000. Doubles are cut to six significant digits, so
    // 1234567.0 reads 1.23457e+06; integers such as ids print in full.
    template <typename T>
    static std::string str(T value)
    {
        std::ostringstream out;
        out << value;
        return out.str();
    }

    // The common first step of the entry points. A null result means there is no object, and each
    // caller then returns its own failure value, such as false, 0 or CLAP_PROCESS_ERROR.
    static Plugin* from(const clap_plugin* plugin, bool requireInitialised = true) noexcept
    {
        if (plugin == nullptr) {
            // Without an object there is no host_ to log through, so these two messages go to
            // standard error.
            std::cerr << "called with a null clap_plugin pointer!" << std::endl;
            return nullptr;
        }
        if (plugin->plugin_data == nullptr) {
            std::cerr << "called with a null clap_plugin->plugin_data pointer! The host must never change this pointer!"
                      << std::endl;
            return nullptr;
        }
        auto* self = static_cast<Plugin*>(plugin->plugin_data);
        // A missing init is reported but not refused: the object is still returned and the call
        // goes on. init and destroy pass false for requireInitialised, since both may come before
        // initialisation.
        if (checksOn() && requireInitialised && !self->wasInitialised_)
            self->hostMisbehaving("Host is required to call clap_plugin.init() first");
        return self;
    }

    //---- core entry points -------------------------------------------------------------------
    static bool CLAP_ABI clapInit(const clap_plugin* plugin) noexcept
    {
        // Passes false because wasInitialised_ is set further down; the default would report every
        // correct first call as an error.
        auto* self = from(plugin, false);
        if (self == nullptr)
            return false;
        // The record is completed, and wasInitialised_ set, before the derived init() runs, so a
        // host that calls back into the plug-in during init finds working functions and no
        // complaint. A false result from init() does not undo this.
        self->plugin_.activate = clapActivate;
        self->plugin_.deactivate = clapDeactivate;
        self->plugin_.start_processing = clapStartProcessing;
        self->plugin_.stop_processing = clapStopProcessing;
        self->plugin_.reset = clapReset;
        self->plugin_.process = clapProcess;
        self->plugin_.get_extension = clapExtension;
        self->plugin_.on_main_thread = clapOnMainThread;
        self->wasInitialised_ = true;
        // Comes before the thread check and the derived init(), since both may use host_.
        self->host_.init();
        self->ensureMainThread("clap_plugin.init");
        return self->init();
    }

    static void CLAP_ABI clapDestroy(const clap_plugin* plugin) noexcept
    {
        auto* self = from(plugin, false);
        if (self == nullptr)
            return;
        // Raised before any teardown, so that guiDestroy and the last callbacks can see it. The
        // parameter code, for one, asks for no values rescan once it is set.
        self->isBeingDestroyed_ = true;
        self->ensureMainThread("clap_plugin.destroy");
        // A GUI the host left open is closed while the derived object is still whole; in the base
        // destructor the derived guiDestroy could no longer be reached.
        if (self->isGuiCreated_) {
            if (checksOn())
                self->host_.log(CLAP_LOG_PLUGIN_MISBEHAVING, "host forgot to destroy the gui");
            self->ensureMainThread("clap_plugin_gui.destroy");
            self->guiDestroyPath();
        }
        // Queued callbacks may refer to this object, so they get their turn before it goes. This
        // has to stay ahead of the delete.
        self->runCallbacksOnMainThread();
        // plugin_ is a member, so the record the host holds is gone with the object, and plugin
        // must not be used after this line.
        delete self;
    }

    // Faults in the arguments refuse the call, whereas a second activation is reported and then
    // carried out. For a first call with rate 48000, frames 1 to 512, all tests pass, activate
    // runs, and the flag and the rate are stored if it returns true.
    static bool CLAP_ABI clapActivate(const clap_plugin* plugin, double rate, uint32_t minFrames, uint32_t maxFrames) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin.activate");
        if (checksOn()) {
            if (self->isActive_) {
                self->hostMisbehaving("Plugin was activated twice");
                // A second activate at the same rate goes straight to activate() again, with no
                // deactivate() between. At another rate, say 44100 and then 48000, the old
                // activation is closed first. The derived activate must therefore cope with being
                // called while active.
                if (rate != self->sampleRate_) {
                    self->hostMisbehaving("The plugin was activated twice and with different sample rates: "
                                          + str(self->sampleRate_) + " and " + str(rate)
                                          + ". The host must deactivate the plugin first.\nSimulating deactivation.");
                    // This clears isActive_ and sampleRate_, so if one of the argument tests below
                    // then refuses the call, the plug-in is left inactive.
                    self->deactivatePath();
                }
            }
            if (rate <= 0) {
                self->hostMisbehaving("The plugin was activated with an invalid sample rates: " + str(rate));
                return false;
            }
            if (minFrames == 0) {
                self->hostMisbehaving("The plugin was activated with an invalid minimum frame count: " + str(minFrames));
                return false;
            }
            // Keeps the frame count within a signed 32-bit int: 2147483647 passes, 2147483648 is
            // refused.
            if (maxFrames > INT32_MAX) {
                self->hostMisbehaving("The plugin was activated with an invalid maximum frame count: " + str(maxFrames));
                return false;
            }
            // Since minFrames is at least 1 by now, this also refuses a maximum of 0.
            if (minFrames > maxFrames) {
                self->hostMisbehaving("The plugin was activated with an invalid minmum and maximum frame count: min > max: "
                                      + str(minFrames) + " > " + str(maxFrames));
                return false;
            }
        }
        const bool ok = self->activate(rate, minFrames, maxFrames);
        // Success alone changes the flags; after a refusal they keep what they held before
        // activate() was called.
        if (ok) {
            self->isActive_ = true;
            self->sampleRate_ = rate;
        }
        return ok;
    }

    // Shared by the host's own deactivate and by the simulated one in clapActivate, so both leave
    // the same flags behind.
    void deactivatePath() noexcept
    {
        ensureMainThread("clap_plugin.deactivate");
        // The operation runs before the flags are cleared, so that an override can still read the
        // sample rate it is leaving.
        deactivate();
        isActive_ = false;
        sampleRate_ = 0;
    }

    static void CLAP_ABI clapDeactivate(const clap_plugin* plugin) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return;
        // The flag cannot tell a second deactivate from one without any activate, so both get this
        // message, and deactivate() is not run. The thread is checked here because the usual check
        // sits in deactivatePath.
        if (checksOn() && !self->isActive_) {
            self->ensureMainThread("clap_plugin.deactivate");
            self->hostMisbehaving("The plugin was deactivated twice.");
            return;
        }
        self->deactivatePath();
    }

    static bool CLAP_ABI clapStartProcessing(const clap_plugin* plugin) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureAudioThread("clap_plugin.start_processing");
        if (checksOn()) {
            // Tested before isProcessing_, so a plug-in that is not active is refused whatever the
            // other flag says.
            if (!self->isActive_) {
                self->hostMisbehaving("Host called clap_plugin.start_processing() on a deactivated plugin");
                return false;
            }
            if (self->isProcessing_) {
                self->hostMisbehaving("Host called clap_plugin.start_processing() twice");
                // True, because the plug-in is processing as the host wishes; startProcessing() is
                // not run a second time.
                return true;
            }
        }
        // The derived answer becomes the flag: after a false, clapProcess refuses blocks until a
        // later start succeeds.
        self->isProcessing_ = self->startProcessing();
        return self->isProcessing_;
    }

    static void CLAP_ABI clapStopProcessing(const clap_plugin* plugin) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return;
        self->ensureAudioThread("clap_plugin.stop_processing");
        if (checksOn()) {
            if (!self->isActive_) {
                self->hostMisbehaving("Host called clap_plugin.stop_processing() on a deactivated plugin");
                return;
            }
            // Also catches a stop without any start. The operation is skipped, so with the checks
            // on stopProcessing() runs at most once for each successful start.
            if (!self->isProcessing_) {
                self->hostMisbehaving("Host called clap_plugin.stop_processing() twice");
                return;
            }
        }
        self->stopProcessing();
        // Cleared after the operation, so stopProcessing() still sees isProcessing() as true.
        self->isProcessing_ = false;
    }

    static void CLAP_ABI clapReset(const clap_plugin* plugin) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return;
        self->ensureAudioThread("clap_plugin.reset");
        // Being active is enough here: reset is passed on whether or not processing has started.
        if (checksOn() && !self->isActive_) {
            self->hostMisbehaving("Host called clap_plugin.reset() on a deactivated plugin");
            return;
        }
        self->reset();
    }

    static clap_process_status CLAP_ABI clapProcess(const clap_plugin* plugin, const clap_process* process) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return CLAP_PROCESS_ERROR;
        self->ensureAudioThread("clap_plugin.process");
        if (checksOn()) {
            // A refused block returns before the derived process() runs, so nothing is written to
            // the host's output buffers and CLAP_PROCESS_ERROR is the sign of that.
            if (!self->isActive_) {
                self->hostMisbehaving("Host called clap_plugin.process() on a deactivated plugin");
                return CLAP_PROCESS_ERROR;
            }
            // Also the path taken after startProcessing() returned false, since that leaves the
            // flag down.
            if (!self->isProcessing_) {
                self->hostMisbehaving("Host called clap_plugin.process() without calling clap_plugin.start_processing()");
                return CLAP_PROCESS_ERROR;
            }
        }
        // The clap_process pointer is handed on untested, and the derived status goes back to the
        // host unchanged.
        return self->process(process);
    }

    static const void* CLAP_ABI clapExtension(const clap_plugin* plugin, const char* id) noexcept
    {
        // A null id is answered with null, since strcmp below must not be given one.
        auto* self = from(plugin);
        if (self == nullptr || id == nullptr)
            return nullptr;
        // Thread-safe by the ABI: hosts may ask from their audio thread, so no thread check here.
        const auto is = [id](const char* name) { return std::strcmp(id, name) == 0; };
        // The records are static and hold function pointers alone, so the pointer returned is
        // shared by the instances and stays valid after this one is destroyed. The instance comes
        // back as the plugin argument of each call.
        if (is(CLAP_EXT_STATE) && self->implementsState())
            return &pluginState_;
        // State must be implemented as well, because the context operations fall back on stateSave
        // and stateLoad by default.
        if (is(CLAP_EXT_STATE_CONTEXT) && self->implementsStateContext() && self->implementsState())
            return &pluginStateContext_;
        // A host may know the extension under any of these three ids; they lead to the same
        // record, so it works with each.
        if ((is(CLAP_EXT_PRESET_LOAD) || is(CLAP_EXT_PRESET_LOAD_COMPAT) || is(CLAP_EXT_PRESET_LOAD_UNVERSIONED))
            && self->implementsPresetLoad())
            return &pluginPresetLoad_;
        // As with preset load, the compat id gives the same record as the current one.
        if ((is(CLAP_EXT_REMOTE_CONTROLS) || is(CLAP_EXT_REMOTE_CONTROLS_COMPAT)) && self->implementsRemoteControls())
            return &pluginRemoteControls_;
        if (is(CLAP_EXT_RENDER) && self->implementsRender())
            return &pluginRender_;
        if (is(CLAP_EXT_TRACK_INFO) && self->implementsTrackInfo())
            return &pluginTrackInfo_;
        if (is(CLAP_EXT_LATENCY) && self->implementsLatency())
            return &pluginLatency_;
        if (is(CLAP_EXT_AUDIO_PORTS) && self->implementsAudioPorts())
            return &pluginAudioPorts_;
        if (is(CLAP_EXT_PARAMS) && self->implementsParams())
            return &pluginParams_;
        if (is(CLAP_EXT_QUICK_CONTROLS) && self->implementQuickControls())
            return &pluginQuickControls_;
        if (is(CLAP_EXT_NOTE_PORTS) && self->implementsNotePorts())
            return &pluginNotePorts_;
        if (is(CLAP_EXT_NOTE_NAME) && self->implementsNoteName())
            return &pluginNoteName_;
        if (is(CLAP_EXT_THREAD_POOL) && self->implementsThreadPool())
            return &pluginThreadPool_;
        if (is(CLAP_EXT_TIMER_SUPPORT) && self->implementsTimerSupport())
            return &pluginTimerSupport_;
        if (is(CLAP_EXT_POSIX_FD_SUPPORT) && self->implementsPosixFdSupport())
            return &pluginPosixFdSupport_;
        if (is(CLAP_EXT_GUI) && self->implementsGui())
            return &pluginGui_;
        if (is(CLAP_EXT_VOICE_INFO) && self->implementsVoiceInfo())
            return &pluginVoiceInfo_;
        if (is(CLAP_EXT_TAIL) && self->implementsTail())
            return &pluginTail_;
        // Reached for an id not listed above, and also for a listed one whose implements question
        // said false. The derived class can thus supply its own record in both cases.
        return self->extension(id);
    }

    static void CLAP_ABI clapOnMainThread(const clap_plugin* plugin) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return;
        self->ensureMainThread("clap_plugin.on_main_thread");
        // The queued callbacks run ahead of onMainThread(), so an override sees their effects. One
        // host call empties the whole queue, however many requests were made.
        self->runCallbacksOnMainThread();
        self->onMainThread();
    }

    //---- state -------------------------------------------------------------------------------
    static bool CLAP_ABI clapStateSave(const clap_plugin* plugin, const clap_ostream* stream) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_state.save");
        // The stream goes on untested, so it is up to the override to check it and its function
        // pointers.
        return self->stateSave(stream);
    }

    static bool CLAP_ABI clapStateLoad(const clap_plugin* plugin, const clap_istream* stream) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_state.load");
        return self->stateLoad(stream);
    }

    static bool knownStateContext(uint32_t contextType) noexcept
    {
        // Lists the accepted values, so a context type added to the ABI later is refused until it
        // is named here.
        return contextType == CLAP_STATE_CONTEXT_FOR_PRESET || contextType == CLAP_STATE_CONTEXT_FOR_DUPLICATE
            || contextType == CLAP_STATE_CONTEXT_FOR_PROJECT;
    }

    static bool CLAP_ABI clapStateContextSave(const clap_plugin* plugin, const clap_ostream* stream, uint32_t contextType) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_state_context.save");
        // Refused before the stream is touched, so a save with an unknown type writes nothing.
        if (checksOn() && !knownStateContext(contextType)) {
            self->hostMisbehaving("clap_plugin_state_context.save() called with an unknown context type "
                                  + std::to_string(contextType));
            return false;
        }
        return self->stateContextSave(stream, contextType);
    }

    static bool CLAP_ABI clapStateContextLoad(const clap_plugin* plugin, const clap_istream* stream, uint32_t contextType) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_state_context.load");
        // Refused before anything is read, so the current state stays as it is.
        if (checksOn() && !knownStateContext(contextType)) {
            self->hostMisbehaving("clap_plugin_state_context.load() called with an unknown context type "
                                  + std::to_string(contextType));
            return false;
        }
        return self->stateContextLoad(stream, contextType);
    }

    //---- preset load, remote controls, track info --------------------------------------------
    static bool CLAP_ABI clapPresetLoadFromLocation(const clap_plugin* plugin, uint32_t locationKind, const char* location,
                                                    const char* loadKey) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_preset_load.from_location");
        // No location kind is refused here; the derived class answers for the kinds it cannot
        // load.
        return self->presetLoadFromLocation(locationKind, location, loadKey);
    }

    static uint32_t CLAP_ABI clapRemoteControlsCount(const clap_plugin* plugin) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return 0;
        self->ensureMainThread("clap_plugin_remote_controls.count");
        return self->remoteControlsCount();
    }

    static bool CLAP_ABI clapRemoteControlsGet(const clap_plugin* plugin, uint32_t pageIndex, clap_remote_controls_page* page) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_remote_controls.get");
        // The null test comes first, and the bound is read afresh from the derived class: with 3
        // pages, indexes 0 to 2 pass, and with none each index is refused.
        if (checksOn()) {
            if (page == nullptr) {
                self->hostMisbehaving("clap_plugin_remote_controls.get() called with a null page");
                return false;
            }
            if (pageIndex >= self->remoteControlsCount()) {
                self->hostMisbehaving("clap_plugin_remote_controls.get() called with an out of bounds page index: "
                                      + std::to_string(pageIndex));
                return false;
            }
        }
        // Repeats the null test for builds without checks, where the block above does nothing. The
        // index is not tested again, so the override has to check its own range.
        if (page == nullptr)
            return false;
        return self->remoteControlsGet(pageIndex, page);
    }

    static void CLAP_ABI clapTrackInfoChanged(const clap_plugin* plugin) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return;
        self->ensureMainThread("clap_plugin_track_info.changed");
        self->trackInfoChanged();
    }

    //---- render, latency, tail, thread pool --------------------------------------------------
    static bool CLAP_ABI clapRenderHasHardRealtimeRequirement(const clap_plugin* plugin) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_render.has_hard_realtime_requirement");
        return self->renderHasHardRealtimeRequirement();
    }

    static bool CLAP_ABI clapRenderSetMode(const clap_plugin* plugin, clap_plugin_render_mode mode) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_render.set_mode");
        // A mode other than the two known ones is refused, so an override can treat whatever is
        // not offline as real time.
        if (checksOn() && mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE) {
            self->hostMisbehaving("host called clap_plugin_render.set_mode with an unknown mode : " + str(mode));
            return false;
        }
        return self->renderSetMode(mode);
    }

    static uint32_t CLAP_ABI clapLatencyGet(const clap_plugin* plugin) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return 0;
        self->ensureMainThread("clap_plugin_latency.get");
        return self->latencyGet();
    }

    static uint32_t CLAP_ABI clapTailGet(const clap_plugin* plugin) noexcept
    {
        auto* self = from(plugin);
        // No thread check, because the host may ask from the main or the audio thread. An override
        // must therefore be quick and take no lock.
        return self == nullptr ? 0 : self->tailGet();
    }

    static void CLAP_ABI clapThreadPoolExec(const clap_plugin* plugin, uint32_t taskIndex) noexcept
    {
        // The host's pool threads are neither the main nor the audio thread, so no check applies.
        // Several tasks may run at once, and the override has to keep them apart by taskIndex.
        auto* self = from(plugin);
        if (self != nullptr)
            self->threadPoolExec(taskIndex);
    }

    //---- audio ports -------------------------------------------------------------------------
    uint32_t checkedAudioPortsCount(bool isInput) noexcept
    {
        // The thread check sits in this helper so that count and info can both use it. An info
        // call on the wrong thread is therefore reported twice, once under each name.
        ensureMainThread("clap_plugin_audio_ports.count");
        return audioPortsCount(isInput);
    }

    static uint32_t CLAP_ABI clapAudioPortsCount(const clap_plugin* plugin, bool isInput) noexcept
    {
        auto* self = from(plugin);
        return self == nullptr ? 0 : self->checkedAudioPortsCount(isInput);
    }

    static bool CLAP_ABI clapAudioPortsInfo(const clap_plugin* plugin, uint32_t index, bool isInput, clap_audio_port_info* info) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_audio_ports.info");
        if (checksOn()) {
            const uint32_t count = self->checkedAudioPortsCount(isInput);
            // With 2 ports, indexes 0 and 1 pass and 2 is refused; with none each index is. Inputs
            // and outputs are counted separately, so isInput must be the same in the count and in
            // the info call.
            if (index >= count) {
                self->hostMisbehaving("Host called clap_plugin_audio_ports.info() with an index out of bounds: "
                                      + str(index) + " >= " + str(count));
                return false;
            }
        }
        // info itself is not tested, so the override has to handle null.
        return self->audioPortsInfo(index, isInput, info);
    }

    //---- params ------------------------------------------------------------------------------
    uint32_t checkedParamsCount() noexcept
    {
        // As for audio ports, the helper serves both count and info, and carries its own thread
        // check.
        ensureMainThread("clap_plugin_params.count");
        return paramsCount();
    }

    static uint32_t CLAP_ABI clapParamsCount(const clap_plugin* plugin) noexcept
    {
        auto* self = from(plugin);
        return self == nullptr ? 0 : self->checkedParamsCount();
    }

    static bool CLAP_ABI clapParamsInfo(const clap_plugin* plugin, uint32_t index, clap_param_info* info) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_params.info");
        if (checksOn()) {
            const uint32_t count = self->checkedParamsCount();
            // The bound is the derived count at this moment, so paramsCount and paramsInfo must
            // agree: each index below the count should describe a parameter.
            if (index >= count) {
                self->hostMisbehaving("called clap_plugin_params.info with an index out of bounds: " + str(index)
                                      + " >= " + str(count));
                return false;
            }
        }
        return self->paramsInfo(index, info);
    }

    static bool CLAP_ABI clapParamsValue(const clap_plugin* plugin, clap_id id, double* value) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_params.value");
        // An id is not an index, so it cannot be tested against the count; isValidParamId looks it
        // up. The value pointer is left for the override to test.
        if (checksOn() && !self->isValidParamId(id)) {
            self->hostMisbehaving("clap_plugin_params.value called with invalid param_id: " + str(id));
            return false;
        }
        return self->paramsValue(id, value);
    }

    static bool CLAP_ABI clapParamsValueToText(const clap_plugin* plugin, clap_id id, double value, char* display, uint32_t size) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_params.value_to_text");
        // The id is tested first, then the buffer, and the first fault ends the call, so one bad
        // call gives one report from this block.
        if (checksOn()) {
            if (!self->isValidParamId(id)) {
                self->hostMisbehaving("clap_plugin_params.value_to_text called with invalid param_id: " + str(id));
                return false;
            }
            if (display == nullptr) {
                self->hostMisbehaving("clap_plugin_params.value_to_text called with a null display pointer");
                return false;
            }
            // A single byte has room for the terminator and no text, so 2 is the smallest size
            // accepted with the checks on.
            if (size <= 1) {
                self->hostMisbehaving("clap_plugin_params.value_to_text called with a empty buffer (less than one character)");
                return false;
            }
        }
        return self->paramsValueToText(id, value, display, size);
    }

    static bool CLAP_ABI clapParamsTextToValue(const clap_plugin* plugin, clap_id id, const char* display, double* value) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_params.text_to_value");
        if (checksOn()) {
            if (!self->isValidParamId(id)) {
                self->hostMisbehaving("clap_plugin_params.text_to_value called with invalid param_id: " + str(id));
                return false;
            }
            if (display == nullptr) {
                self->hostMisbehaving("clap_plugin_params.text_to_value called with a null display pointer");
                return false;
            }
            // Tested before the conversion, so an override reached through these checks can write
            // its result without another test.
            if (value == nullptr) {
                self->hostMisbehaving("clap_plugin_params.text_to_value called with a null value pointer");
                return false;
            }
        }
        return self->paramsTextToValue(id, display, value);
    }

    static void CLAP_ABI clapParamsFlush(const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return;
        // The right thread depends on the life cycle: while active a flush takes the place of a
        // process call on the audio thread; otherwise it belongs to the main thread.
        if (self->isActive_)
            self->ensureAudioThread("clap_plugin_params.flush");
        else
            self->ensureMainThread("clap_plugin_params.flush");
        // Both event lists go on untested, and either may need a null test in the override.
        self->paramsFlush(in, out);
    }

    //---- quick controls ----------------------------------------------------------------------
    static uint32_t CLAP_ABI clapQuickControlsCount(const clap_plugin* plugin) noexcept
    {
        auto* self = from(plugin);
        // The four quick-control calls go straight through at every checking level: neither the
        // thread nor the page index is tested, so the derived class has to judge both.
        return self == nullptr ? 0 : self->quickControlsPageCount();
    }

    static bool CLAP_ABI clapQuickControlsGet(const clap_plugin* plugin, uint32_t pageIndex, clap_quick_controls_page* page) noexcept
    {
        auto* self = from(plugin);
        // The result is false both when there is no object and when the override declines the
        // page.
        return self != nullptr && self->quickControlsPageGet(pageIndex, page);
    }

    static void CLAP_ABI clapQuickControlsSelect(const clap_plugin* plugin, clap_id pageId) noexcept
    {
        auto* self = from(plugin);
        if (self != nullptr)
            self->quickControlsSelectPage(pageId);
    }

    static clap_id CLAP_ABI clapQuickControlsGetSelected(const clap_plugin* plugin) noexcept
    {
        auto* self = from(plugin);
        // CLAP_INVALID_ID is also what the default operation returns when no page is selected.
        return self == nullptr ? CLAP_INVALID_ID : self->quickControlsSelectedPage();
    }

    //---- note ports, note names --------------------------------------------------------------
    uint32_t checkedNotePortsCount(bool isInput) noexcept
    {
        // Note ports follow the audio-port pattern: the count is read through this helper by both
        // calls, with its own thread check.
        ensureMainThread("clap_plugin_note_port.count");
        return notePortsCount(isInput);
    }

    static uint32_t CLAP_ABI clapNotePortsCount(const clap_plugin* plugin, bool isInput) noexcept
    {
        auto* self = from(plugin);
        return self == nullptr ? 0 : self->checkedNotePortsCount(isInput);
    }

    static bool CLAP_ABI clapNotePortsInfo(const clap_plugin* plugin, uint32_t index, bool isInput, clap_note_port_info* info) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_note_ports.info");
        if (checksOn()) {
            const uint32_t count = self->checkedNotePortsCount(isInput);
            // The count depends on the direction: an instrument with 1 note input and no output
            // accepts index 0 for isInput true and refuses it for false.
            if (index >= count) {
                self->hostMisbehaving("Host called clap_plugin_note_ports.info() with an index out of bounds: "
                                      + str(index) + " >= " + str(count));
                return false;
            }
        }
        return self->notePortsInfo(index, isInput, info);
    }

    static uint32_t CLAP_ABI clapNoteNameCount(const clap_plugin* plugin) noexcept
    {
        auto* self = from(plugin);
        // The note-name calls are forwarded without thread or range tests, so the override must
        // check index against its own count.
        return self == nullptr ? 0 : self->noteNameCount();
    }

    static bool CLAP_ABI clapNoteNameGet(const clap_plugin* plugin, uint32_t index, clap_note_name* noteName) noexcept
    {
        auto* self = from(plugin);
        return self != nullptr && self->noteNameGet(index, noteName);
    }

    //---- timer, fd ---------------------------------------------------------------------------
    static void CLAP_ABI clapOnTimer(const clap_plugin* plugin, clap_id timerId) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return;
        self->ensureMainThread("clap_plugin_timer_support.on_timer");
        // CLAP_INVALID_ID marks the absence of a timer, so it cannot belong to one. Other ids are
        // not compared with registered timers; the override decides which are its own.
        if (checksOn() && timerId == CLAP_INVALID_ID) {
            self->hostMisbehaving("Host called clap_plugin_timer_support.on_timer with an invalid timer_id");
            return;
        }
        self->onTimer(timerId);
    }

    static void CLAP_ABI clapOnPosixFd(const clap_plugin* plugin, int fd, clap_posix_fd_flags_t flags) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return;
        self->ensureMainThread("clap_plugin_posix_fd_support.on_fd");
        // The descriptor and its flags go on as given; an override watching several descriptors
        // has to tell them apart by fd.
        self->onPosixFd(fd, flags);
    }

    //---- gui ---------------------------------------------------------------------------------
    // Refuses a GUI call made before create; the GUI checks read only the flags, never the editor.
    bool guiNotCreated(const char* message) noexcept
    {
        // True means the error has been reported and the caller must return at once. Without
        // checks it is false even when there is no GUI, so the call goes on to the override.
        if (!checksOn() || isGuiCreated_)
            return false;
        hostMisbehaving(message);
        return true;
    }

    void guiDestroyPath() noexcept
    {
        // The operation runs first, so guiDestroy can still read whether the GUI was floating or
        // embedded. guiApi_ is left alone. Shared by the host's destroy call and by clapDestroy.
        guiDestroy();
        isGuiCreated_ = false;
        isGuiFloating_ = false;
        isGuiEmbedded_ = false;
    }

    static bool CLAP_ABI clapGuiIsApiSupported(const clap_plugin* plugin, const char* api, bool isFloating) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_gui.is_api_supported");
        // Asked before create, so it needs no GUI, and neither does the preferred-api question
        // below. api may be null.
        return self->guiIsApiSupported(api, isFloating);
    }

    static bool CLAP_ABI clapGuiGetPreferredApi(const clap_plugin* plugin, const char** api, bool* isFloating) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_gui.get_preferred_api");
        return self->guiGetPreferredApi(api, isFloating);
    }

    static bool CLAP_ABI clapGuiCreate(const clap_plugin* plugin, const char* api, bool isFloating) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_gui.create");
        if (checksOn()) {
            // Refused before the fields below are written, so the record of the existing GUI is
            // not overwritten.
            if (self->isGuiCreated_) {
                self->hostMisbehaving("clap_plugin_gui.create() was called while the plugin gui was already created");
                return false;
            }
            // A window to be embedded needs a named api to interpret the parent handle later; a
            // floating one may leave the choice to the plug-in and pass null.
            if (api == nullptr && !isFloating) {
                self->hostMisbehaving("clap_plugin_gui.create() was called with a null api and a non floating window");
                return false;
            }
        }
        // Stored before guiCreate, so the override can use guiApi() and isGuiFloating(). A null
        // api becomes an empty string, since std::string cannot be built from null.
        self->guiApi_ = api != nullptr ? api : "";
        self->isGuiFloating_ = isFloating;
        self->isGuiEmbedded_ = false;
        // On failure isGuiCreated_ stays false, so the host may try again, perhaps with another
        // api; the fields above are then overwritten.
        if (!self->guiCreate(api, isFloating))
            return false;
        self->isGuiCreated_ = true;
        return true;
    }

    static void CLAP_ABI clapGuiDestroy(const clap_plugin* plugin) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return;
        self->ensureMainThread("clap_plugin_gui.destroy");
        // A second destroy is refused here, so with the checks on guiDestroy() runs once for each
        // successful create.
        if (checksOn() && !self->isGuiCreated_) {
            self->hostMisbehaving("clap_plugin_gui.destroy() was called while the plugin gui not created");
            return;
        }
        self->guiDestroyPath();
    }

    static bool CLAP_ABI clapGuiSetScale(const clap_plugin* plugin, double scale) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_gui.set_scale");
        // The scale is accepted after create alone; its value is not tested and goes on as the
        // host gave it.
        if (self->guiNotCreated("clap_plugin_gui.set_scale() was called without a prior call to clap_plugin_gui.create()"))
            return false;
        return self->guiSetScale(scale);
    }

    static bool CLAP_ABI clapGuiGetSize(const clap_plugin* plugin, uint32_t* width, uint32_t* height) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_gui.size");
        // The two pointers are not tested, here or in adjust_size, so the override must not assume
        // they are set.
        if (self->guiNotCreated("clap_plugin_gui.size() was called without a prior call to clap_plugin_gui.create()"))
            return false;
        return self->guiGetSize(width, height);
    }

    static bool CLAP_ABI clapGuiCanResize(const clap_plugin* plugin) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_gui.can_resize");
        if (self->guiNotCreated("clap_plugin_gui.can_resize() was called without a prior call to clap_plugin_gui.create()"))
            return false;
        // This question is also asked by clapGuiSetSize, so the answer must hold whenever the host
        // resizes, not just when it asks.
        return self->guiCanResize();
    }

    static bool CLAP_ABI clapGuiGetResizeHints(const clap_plugin* plugin, clap_gui_resize_hints* hints) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_gui.get_resize_hints");
        if (self->guiNotCreated("clap_plugin_gui.get_resize_hints() was called without a prior call to clap_plugin_gui.create()"))
            return false;
        return self->guiGetResizeHints(hints);
    }

    static bool CLAP_ABI clapGuiAdjustSize(const clap_plugin* plugin, uint32_t* width, uint32_t* height) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_gui.adjust_size");
        if (self->guiNotCreated("clap_plugin_gui.adjust_size() was called without a prior call to clap_plugin_gui.create()"))
            return false;
        // width and height are both input and output: the host puts in the size it would like and
        // reads back the nearest one the GUI accepts.
        return self->guiAdjustSize(width, height);
    }

    static bool CLAP_ABI clapGuiSetSize(const clap_plugin* plugin, uint32_t width, uint32_t height) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_gui.set_size");
        if (checksOn()) {
            if (self->guiNotCreated("clap_plugin_gui.set_size() was called without a prior call to clap_plugin_gui.create()"))
                return false;
            // The answer is taken from the derived class each time, so a GUI that stops being
            // resizable refuses sizes from that moment on.
            if (!self->guiCanResize()) {
                self->hostMisbehaving("clap_plugin_gui.set_size() was called but the gui is not resizable");
                return false;
            }
            // Copies, because guiAdjustSize writes its answer into its arguments, and the host's
            // own numbers are still needed for the comparison and for guiSetSize.
            uint32_t adjustedWidth = width;
            uint32_t adjustedHeight = height;
            // A mismatch is reported and not corrected: if 801x600 would be adjusted to 800x600,
            // guiSetSize still receives 801x600 and has to deal with it. A size the override
            // declines to adjust passes without a report.
            if (self->guiAdjustSize(&adjustedWidth, &adjustedHeight)
                && (adjustedWidth != width || adjustedHeight != height))
                self->hostMisbehaving("clap_plugin_gui.set_size() was called with a size which was not adjusted by "
                                      "clap_plugin_gui.adjust_size(): "
                                      + str(width) + "x" + str(height) + " vs " + str(adjustedWidth) + "x"
                                      + str(adjustedHeight));
        }
        return self->guiSetSize(width, height);
    }

    static bool CLAP_ABI clapGuiSetParent(const clap_plugin* plugin, const clap_window* window) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_gui.set_parent");
        if (checksOn()) {
            if (!self->isGuiCreated_) {
                self->hostMisbehaving("clap_plugin_gui.set_parent() was called while the plugin gui was not created");
                return false;
            }
            // Embedding and floating exclude each other: a window created as floating takes an
            // owner through set_transient and can have no parent.
            if (self->isGuiFloating_) {
                self->hostMisbehaving("clap_plugin_gui.set_parent() was called while the plugin gui is a floating window, use set_transient() instead");
                return false;
            }
        }
        if (!self->guiSetParent(window))
            return false;
        // Set once the override has accepted the window, so isGuiEmbedded() stays false after a
        // failed attempt.
        self->isGuiEmbedded_ = true;
        return true;
    }

    static bool CLAP_ABI clapGuiSetTransient(const clap_plugin* plugin, const clap_window* window) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_gui.set_transient");
        if (checksOn()) {
            if (!self->isGuiCreated_) {
                self->hostMisbehaving("clap_plugin_gui.set_transient() was called while the plugin gui was not created");
                return false;
            }
            // The counterpart of the test in set_parent, so each GUI accepts exactly one of the
            // two calls, chosen by isFloating at create.
            if (!self->isGuiFloating_) {
                self->hostMisbehaving("clap_plugin_gui.set_transient() was called while the plugin gui isn't a floating window, use set_parent() instead");
                return false;
            }
        }
        // No flag records the result; isGuiFloating_ was already settled by create.
        return self->guiSetTransient(window);
    }

    static void CLAP_ABI clapGuiSuggestTitle(const clap_plugin* plugin, const char* title) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return;
        self->ensureMainThread("clap_plugin_gui.suggest_title");
        if (checksOn()) {
            if (self->guiNotCreated("clap_plugin_gui.suggest_title() was called without a prior call to clap_plugin_gui.create()"))
                return;
            // An embedded GUI has no title bar of its own, so a title is accepted for floating
            // windows alone.
            if (!self->isGuiFloating_) {
                self->hostMisbehaving("clap_plugin_gui.suggest_title() but the gui was not created as a floating window");
                return;
            }
            // Tested last, so with the checks on the override gets a real string; at level None it
            // may still be null.
            if (title == nullptr) {
                self->hostMisbehaving("clap_plugin_gui.suggest_title() was called with a null title");
                return;
            }
        }
        self->guiSuggestTitle(title);
    }

    static bool CLAP_ABI clapGuiShow(const clap_plugin* plugin) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_gui.show");
        if (self->guiNotCreated("clap_plugin_gui.show() was called without a prior call to clap_plugin_gui.create()"))
            return false;
        // Neither show nor hide changes a flag, so visibility is for the derived class to track,
        // and isGuiCreated() says nothing about it.
        return self->guiShow();
    }

    static bool CLAP_ABI clapGuiHide(const clap_plugin* plugin) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_gui.hide");
        if (self->guiNotCreated("clap_plugin_gui.hide() was called without a prior call to clap_plugin_gui.create()"))
            return false;
        return self->guiHide();
    }

    //---- voice info --------------------------------------------------------------------------
    static bool CLAP_ABI clapVoiceInfoGet(const clap_plugin* plugin, clap_voice_info* info) noexcept
    {
        auto* self = from(plugin);
        if (self == nullptr)
            return false;
        self->ensureMainThread("clap_plugin_voice_info.get");
        // info is passed on untested; the override must check it before filling it in.
        return self->voiceInfoGet(info);
    }

    //---- the static extension records --------------------------------------------------------
    static constexpr clap_plugin_state pluginState_{clapStateSave, clapStateLoad};
    // The records are filled by position, so the functions must stand in the order of the fields
    // of the CLAP struct. Being static constexpr members they need no definition elsewhere, and
    // there is one set for each pair of template arguments.
    static constexpr clap_plugin_state_context pluginStateContext_{clapStateContextSave, clapStateContextLoad};
    static constexpr clap_plugin_preset_load pluginPresetLoad_{clapPresetLoadFromLocation};
    static constexpr clap_plugin_remote_controls pluginRemoteControls_{clapRemoteControlsCount, clapRemoteControlsGet};
    static constexpr clap_plugin_render pluginRender_{clapRenderHasHardRealtimeRequirement, clapRenderSetMode};
    static constexpr clap_plugin_track_info pluginTrackInfo_{clapTrackInfoChanged};
    static constexpr clap_plugin_latency pluginLatency_{clapLatencyGet};
    static constexpr clap_plugin_audio_ports pluginAudioPorts_{clapAudioPortsCount, clapAudioPortsInfo};
    // The six functions follow the struct's order: count, info, value, value to text, text to
    // value, flush. Their types differ, so most mix-ups would fail to compile.
    static constexpr clap_plugin_params pluginParams_{clapParamsCount,       clapParamsInfo,        clapParamsValue,
                                                      clapParamsValueToText, clapParamsTextToValue, clapParamsFlush};
    static constexpr clap_plugin_quick_controls pluginQuickControls_{clapQuickControlsCount, clapQuickControlsGet,
                                                                     clapQuickControlsSelect, clapQuickControlsGetSelected};
    static constexpr clap_plugin_note_ports pluginNotePorts_{clapNotePortsCount, clapNotePortsInfo};
    static constexpr clap_plugin_note_name pluginNoteName_{clapNoteNameCount, clapNoteNameGet};
    static constexpr clap_plugin_thread_pool pluginThreadPool_{clapThreadPoolExec};
    static constexpr clap_plugin_timer_support pluginTimerSupport_{clapOnTimer};
    static constexpr clap_plugin_posix_fd_support pluginPosixFdSupport_{clapOnPosixFd};
    // Several neighbours here share a signature, such as show and hide, or set_parent and
    // set_transient. Swapping them would compile and then run the wrong operation, so the order
    // has to be checked by eye.
    static constexpr clap_plugin_gui pluginGui_{clapGuiIsApiSupported, clapGuiGetPreferredApi, clapGuiCreate,
                                                clapGuiDestroy,        clapGuiSetScale,        clapGuiGetSize,
                                                clapGuiCanResize,      clapGuiGetResizeHints,  clapGuiAdjustSize,
                                                clapGuiSetSize,        clapGuiSetParent,       clapGuiSetTransient,
                                                clapGuiSuggestTitle,   clapGuiShow,            clapGuiHide};
    static constexpr clap_plugin_voice_info pluginVoiceInfo_{clapVoiceInfoGet};
    static constexpr clap_plugin_tail pluginTail_{clapTailGet};

    // The host keeps the address of this member for the life of the instance, so the object must
    // stay where it was created.
    clap_plugin plugin_{};
    // Set by clapInit and not cleared again, even when the derived init() fails.
    bool wasInitialised_ = false;
    bool isActive_ = false;
    // Written by start_processing and stop_processing on the audio thread, unlike the other flags,
    // which the main thread writes.
    bool isProcessing_ = false;
    bool isBeingDestroyed_ = false;
    // Kept beside isActive_ so that a repeated activate can be compared with the rate in use.
    double sampleRate_ = 0;
    std::string guiApi_;
    bool isGuiCreated_ = false;
    bool isGuiFloating_ = false;
    bool isGuiEmbedded_ = false;
    // Guards callbacks_ and nothing else; the flags above are not covered by it.
    std::mutex callbackLock_;
    // First in, first out: pushed at the back from whichever thread asks, taken from the front on
    // the main thread.
    std::deque<std::function<void()>> callbacks_;
};

} // namespace clap::helpers
