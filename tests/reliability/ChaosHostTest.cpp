// A chaos host: thousands of random CLAP calls from a fixed seed, legal and illegal (calls out of
// order, on the wrong thread, with bad indexes, ids, pointers, sizes and modes, GUI calls before
// create), each checked against the answer the plug-in defines for it, with a small model of the
// life-cycle and GUI flags the plug-in keeps. Run under AddressSanitizer, LeakSanitizer checks that
// nothing leaks on the way.
#include "host/BlockDriver.h"
#include "host/CapturedStream.h"
#include "host/PluginInstance.h"
#include "host/Streams.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

namespace murmex::reliability {
namespace {

constexpr uint32_t kMaxFrames = 512;

host::PluginLibrary& library()
{
    auto& lib = host::loadedOnce(MURMEX_CLAP_PATH); // as a DAW keeps a plug-in's library
    if (!lib.isLoaded())
        ADD_FAILURE() << lib.error();
    return lib;
}


// What the plug-in's base keeps and the checks read: the answers follow from it.
struct Model {
    bool active = false;
    bool processing = false; // kept across a deactivation, as the base keeps it
    double sampleRate = 0.0;
    uint32_t maxFrames = 0;
    bool guiCreated = false;
};

class ChaosHost {
public:
    ChaosHost(const host::TestHost::Config& config, uint32_t seed, bool withDisplay)
        : testHost_(config), instance_(library(), testHost_), rng_(seed), withDisplay_(withDisplay), driver_(kMaxFrames),
          checksThreads_(config.getExtension && config.threadCheck == host::Offer::Offered && config.log == host::Offer::Offered)
    {
        if (withDisplay_) {
            display_ = XOpenDisplay(nullptr);
            if (display_ != nullptr)
                hostWindow_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 800, 300, 0, 0, 0);
        }
    }

    ~ChaosHost()
    {
        if (display_ != nullptr) {
            XDestroyWindow(display_, hostWindow_);
            XCloseDisplay(display_);
        }
    }

    // Runs the calls; returns the number made. Failures are reported through gtest with the call's
    // number and name.
    int run(int calls)
    {
        const auto* p = instance_.plugin();
        EXPECT_NE(p, nullptr);
        if (p == nullptr)
            return 0;
        EXPECT_TRUE(instance_.init());
        params_ = instance_.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
        state_ = instance_.extension<clap_plugin_state>(CLAP_EXT_STATE);
        ports_ = instance_.extension<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
        notePorts_ = instance_.extension<clap_plugin_note_ports>(CLAP_EXT_NOTE_PORTS);
        latency_ = instance_.extension<clap_plugin_latency>(CLAP_EXT_LATENCY);
        tail_ = instance_.extension<clap_plugin_tail>(CLAP_EXT_TAIL);
        render_ = instance_.extension<clap_plugin_render>(CLAP_EXT_RENDER);
        timer_ = instance_.extension<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT);
        gui_ = instance_.extension<clap_plugin_gui>(CLAP_EXT_GUI);
        EXPECT_TRUE(params_ && state_ && ports_ && notePorts_ && latency_ && tail_ && render_ && timer_ && gui_);
        if (::testing::Test::HasFailure())
            return 0;
        latencySamples_ = latency_->get(p);
        EXPECT_EQ(instance_.extension<void>("clap.no-such-extension"), nullptr);
        for (uint32_t i = 0; i < params_->count(p); ++i) {
            clap_param_info info{};
            EXPECT_TRUE(params_->get_info(p, i, &info));
            paramInfos_.push_back(info);
        }

        for (call_ = 0; call_ < calls && !::testing::Test::HasFatalFailure(); ++call_)
            oneCall();

        // An orderly end after the chaos: stop, deactivate, and leave the GUI for destroy to clean up.
        if (model_.active && model_.processing)
            onAudio([&] { p->stop_processing(p); });
        if (model_.active)
            p->deactivate(p);
        instance_.destroy();
        return call_;
    }

    std::map<std::string, int> callCounts;

private:
    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
    bool chance(double probability) { return std::uniform_real_distribution<double>(0, 1)(rng_) < probability; }

    // Runs a call on the host's audio thread (or, for a wrong-thread call, on the main thread).
    void onAudio(const std::function<void()>& fn, bool wrongThread = false)
    {
        if (wrongThread)
            fn();
        else
            testHost_.onAudioThread(fn);
    }
    // Runs a main-thread call on the main thread, or on the audio thread when it should be wrong.
    void onMain(const std::function<void()>& fn, bool wrongThread = false)
    {
        if (wrongThread)
            testHost_.onAudioThread(fn);
        else
            fn();
    }

    std::string where(const char* name) const { return "call " + std::to_string(call_) + " " + name; }

    void oneCall()
    {
        const auto* p = instance_.plugin();
        const bool wrong = chance(0.05);
        const auto choice = pick(20);
        const int wrongThreadLogsBefore = wrongThreadLogs();
        // Life-cycle changes come less often than the calls in between, so that blocks get processed.
        switch ((choice == 1 || choice == 3) && chance(0.6) ? 5 : choice) {
        case 0: { // activate with good and bad arguments
            static constexpr double kRates[] = {48000.0, 44100.0, 96000.0, 0.0, -1.0, 48000.0};
            static constexpr uint32_t kMins[] = {1, 32, 0, 1};
            static constexpr uint32_t kMaxes[] = {512, 256, 16, 0x80000000u, 0, 512};
            const bool legal = chance(0.6); // else any mix of good and bad arguments
            const double rate = legal ? model_.sampleRate > 0 ? model_.sampleRate : 48000.0 : kRates[pick(6)];
            const uint32_t minFrames = legal ? 1 : kMins[pick(4)];
            const uint32_t maxFrames = legal ? kMaxFrames : kMaxes[pick(6)];
            if (model_.active && rate != model_.sampleRate) {
                model_.active = false; // the base simulates the missing deactivation
                model_.sampleRate = 0;
            }
            const bool valid = rate > 0 && minFrames > 0 && maxFrames <= INT32_MAX && minFrames <= maxFrames;
            bool result = false;
            onMain([&] { result = p->activate(p, rate, minFrames, maxFrames); }, wrong);
            EXPECT_EQ(result, valid) << where("activate") << " rate " << rate << " min " << minFrames << " max " << maxFrames;
            if (valid) {
                model_.active = true;
                model_.sampleRate = rate;
                model_.maxFrames = std::min(maxFrames, kMaxFrames);
            }
            ++callCounts["activate"];
            break;
        }
        case 1:
            onMain([&] { p->deactivate(p); }, wrong);
            model_.active = false;
            model_.sampleRate = 0;
            ++callCounts["deactivate"];
            break;
        case 2: {
            bool result = false;
            onAudio([&] { result = p->start_processing(p); }, wrong);
            EXPECT_EQ(result, model_.active) << where("start_processing");
            if (model_.active)
                model_.processing = true;
            ++callCounts["start_processing"];
            break;
        }
        case 3:
            onAudio([&] { p->stop_processing(p); }, wrong);
            if (model_.active)
                model_.processing = false;
            ++callCounts["stop_processing"];
            break;
        case 4:
            onAudio([&] { p->reset(p); }, wrong);
            ++callCounts["reset"];
            break;
        case 5:
        case 6:
        case 7:
            processCall(wrong);
            break;
        case 8:
            paramsCall(wrong);
            break;
        case 9:
            paramsTextCall(wrong);
            break;
        case 10: { // ports, with indexes in and out of range
            const bool input = chance(0.5);
            uint32_t count = 0;
            onMain([&] { count = ports_->count(p, input); }, wrong);
            EXPECT_EQ(count, input ? 2u : 1u) << where("audio_ports.count");
            const uint32_t index = pick(4);
            clap_audio_port_info info{};
            bool result = false;
            onMain([&] { result = ports_->get(p, index, input, &info); }, wrong);
            EXPECT_EQ(result, index < count) << where("audio_ports.get") << " index " << index;
            const uint32_t noteIndex = pick(3);
            clap_note_port_info noteInfo{};
            EXPECT_EQ(notePorts_->get(p, noteIndex, input, &noteInfo), input && noteIndex == 0) << where("note_ports.get");
            EXPECT_EQ(notePorts_->count(p, input), input ? 1u : 0u) << where("note_ports.count");
            ++callCounts["ports"];
            break;
        }
        case 11: { // latency, tail, render modes (the last two are unknown modes)
            EXPECT_EQ(latency_->get(p), latencySamples_) << where("latency.get"); // fixed by the analysis frame
            uint32_t tail = 1;
            onAudio([&] { tail = tail_->get(p); }, wrong);
            EXPECT_EQ(tail, 0u) << where("tail.get");
            const auto mode = static_cast<clap_plugin_render_mode>(pick(4));
            bool result = false;
            onMain([&] { result = render_->set_mode(p, mode); }, wrong);
            EXPECT_EQ(result, mode <= CLAP_RENDER_OFFLINE) << where("render.set_mode") << " mode " << mode;
            ++callCounts["latency/tail/render"];
            break;
        }
        case 12:
        case 13:
            stateCall(wrong);
            break;
        case 14: // main-thread callback and timer ticks, good and bad ids
            p->on_main_thread(p);
            if (!testHost_.timerRegistrations.empty())
                timer_->on_timer(p, chance(0.8) ? testHost_.timerRegistrations.front().id : CLAP_INVALID_ID);
            ++callCounts["on_main_thread/timer"];
            break;
        case 15:
            if (withDisplay_ && chance(0.25))
                guiCall();
            else
                guiCallWithoutCreate();
            break;
        default:
            processCall(false);
            break;
        }
        // Every checked entry reports a call on the wrong thread (and goes on); 14 and above make none.
        if (wrong && choice < 14 && checksThreads_) {
            EXPECT_GT(wrongThreadLogs(), wrongThreadLogsBefore) << where("wrong thread") << " choice " << choice;
        }
    }

    int wrongThreadLogs() const
    {
        int count = 0;
        for (const auto& entry : testHost_.logs())
            if (entry.message.find("() on wrong thread! It must be called on") != std::string::npos)
                ++count;
        return count;
    }

    void processCall(bool wrongThread)
    {
        const auto* p = instance_.plugin();
        const uint32_t frames = chance(0.1) ? 0 : 1 + pick(model_.maxFrames > 0 ? model_.maxFrames : kMaxFrames);
        events_.clear();
        const int eventCount = static_cast<int>(pick(8));
        for (int e = 0; e < eventCount; ++e) {
            const uint32_t time = frames == 0 ? 0 : pick(frames);
            switch (pick(4)) {
            case 0: events_.push(host::EventList::noteOn(time, static_cast<int16_t>(pick(16)), static_cast<int16_t>(24 + pick(80)), chance(0.5))); break;
            case 1: events_.push(host::EventList::noteOff(time, static_cast<int16_t>(pick(16)), static_cast<int16_t>(24 + pick(80)), 0.0)); break;
            case 2: {
                const auto& info = paramInfos_[pick(static_cast<uint32_t>(paramInfos_.size()))];
                events_.push(host::EventList::paramValue(time, info.id, std::uniform_real_distribution<double>(0, 1)(rng_),
                                                         chance(0.5) ? info.cookie : nullptr));
                break;
            }
            default: events_.push(host::EventList::midi(time, static_cast<uint8_t>(pick(256)), static_cast<uint8_t>(pick(128)),
                                                       static_cast<uint8_t>(pick(128))));
            }
        }
        for (uint32_t i = 0; i < frames; ++i)
            for (size_t ch = 0; ch < driver_.inputs.size(); ++ch)
                driver_.inputs[ch][i] = 0.5f * std::sin(0.02f * static_cast<float>((driver_.steadyTime + i) * (ch + 1)));
        clap_process_status status = CLAP_PROCESS_SLEEP;
        onAudio([&] { status = driver_.process(p, frames, events_); }, wrongThread);
        const bool accepted = model_.active && model_.processing;
        EXPECT_EQ(status, accepted ? CLAP_PROCESS_CONTINUE : CLAP_PROCESS_ERROR) << where("process") << " frames " << frames;
        if (accepted) {
            for (const auto& channel : driver_.outputs)
                for (uint32_t i = 0; i < frames; ++i)
                    ASSERT_TRUE(std::isfinite(channel[i])) << where("process") << " sample " << i;
        }
        ++callCounts[accepted ? "process" : "process refused"];
    }

    void paramsCall(bool wrongThread)
    {
        const auto* p = instance_.plugin();
        const uint32_t index = pick(40);
        clap_param_info info{};
        bool result = false;
        onMain([&] { result = params_->get_info(p, index, &info); }, wrongThread);
        EXPECT_EQ(result, index < 34) << where("params.get_info") << " index " << index;
        const bool validId = chance(0.7);
        const clap_id id = validId ? paramInfos_[pick(34)].id : static_cast<clap_id>(rng_());
        const bool known = std::any_of(paramInfos_.begin(), paramInfos_.end(), [id](const auto& i) { return i.id == id; });
        double value = -1.0;
        onMain([&] { result = params_->get_value(p, id, &value); }, wrongThread);
        EXPECT_EQ(result, known) << where("params.get_value");
        if (result) {
            EXPECT_TRUE(value >= 0.0 && value <= 1.0) << where("params.get_value") << " " << value;
        }
        // A flush: on the audio thread while active, the main thread otherwise.
        events_.clear();
        events_.push(host::EventList::paramValue(0, id, std::uniform_real_distribution<double>(0, 1)(rng_)));
        auto flush = [&] { params_->flush(p, events_.in(), driver_.outEvents.out()); };
        if (model_.active)
            onAudio(flush, wrongThread);
        else
            onMain(flush, wrongThread);
        ++callCounts["params"];
    }

    void paramsTextCall(bool wrongThread)
    {
        const auto* p = instance_.plugin();
        const bool validId = chance(0.8);
        const clap_id id = validId ? paramInfos_[pick(34)].id : static_cast<clap_id>(rng_());
        const bool known = std::any_of(paramInfos_.begin(), paramInfos_.end(), [id](const auto& i) { return i.id == id; });
        static constexpr uint32_t kSizes[] = {0, 1, 2, 3, 8, 256};
        const uint32_t size = kSizes[pick(6)];
        const bool nullDisplay = chance(0.1);
        char display[260];
        std::memset(display, 'x', sizeof(display));
        bool result = false;
        const double value = std::uniform_real_distribution<double>(0, 1)(rng_);
        onMain([&] { result = params_->value_to_text(p, id, value, nullDisplay ? nullptr : display, size); }, wrongThread);
        EXPECT_EQ(result, known && !nullDisplay && size >= 2) << where("value_to_text") << " size " << size;
        if (result) {
            EXPECT_NE(std::memchr(display, '\0', size), nullptr) << where("value_to_text") << " unterminated";
            EXPECT_EQ(display[size], 'x') << where("value_to_text") << " wrote past its size";
        }
        // text_to_value, with the text just made or a random one, and null pointers.
        std::string text = result ? std::string(display) : std::to_string(pick(1000)) + (chance(0.5) ? " dB" : "");
        bool displayed = result && size >= 8; // the whole display text, not a truncated one
        if (chance(0.2)) {
            displayed = false;
            for (auto& c : text)
                c = static_cast<char>(1 + pick(255));
        }
        const int nulls = static_cast<int>(pick(6)); // 0: null text, 1: null value pointer, else both given
        double converted = -1.0;
        onMain([&] { result = params_->text_to_value(p, id, nulls == 0 ? nullptr : text.c_str(), nulls == 1 ? nullptr : &converted); },
               wrongThread);
        // Text that is no number may be refused; what the plug-in itself displayed never is.
        if (!known || nulls < 2) {
            EXPECT_FALSE(result) << where("text_to_value") << " text '" << text << "'";
        } else if (displayed) {
            EXPECT_TRUE(result) << where("text_to_value") << " its own text '" << text << "'";
        }
        if (result) {
            EXPECT_TRUE(std::isfinite(converted) && converted >= 0.0 && converted <= 1.0)
                << where("text_to_value") << " text '" << text << "' gave " << converted;
        }
        ++callCounts["params text"];
    }

    void stateCall(bool wrongThread)
    {
        const auto* p = instance_.plugin();
        const uint32_t kind = pick(6);
        if (kind <= 1) { // a save, to a normal, a failing or a stalled stream
            host::MemoryOutputStream out;
            out.mode = kind == 0 ? host::StreamMode::Normal : (chance(0.5) ? host::StreamMode::Failing : host::StreamMode::ZeroForever);
            out.maxBytesPerCall = 1 + pick(4096);
            bool result = false;
            onMain([&] { result = state_->save(p, out.stream()); }, wrongThread);
            EXPECT_EQ(result, out.mode == host::StreamMode::Normal) << where("state.save");
            if (result)
                savedStates_.push_back(out.bytes);
        } else { // a load of a saved state, of a damaged one, of noise, or from a failing stream
            std::vector<uint8_t> bytes;
            const bool intact = !savedStates_.empty() && kind < 3;
            if (!savedStates_.empty() && kind <= 3) {
                bytes = savedStates_[pick(static_cast<uint32_t>(savedStates_.size()))];
                if (kind == 3 && !bytes.empty())
                    for (int n = 0; n < 8; ++n)
                        bytes[pick(static_cast<uint32_t>(bytes.size()))] = static_cast<uint8_t>(rng_());
            } else {
                bytes.resize(pick(600));
                for (auto& b : bytes)
                    b = static_cast<uint8_t>(rng_());
            }
            host::MemoryInputStream in(bytes);
            in.maxBytesPerCall = 1 + pick(512);
            if (kind == 5) {
                in.mode = host::StreamMode::FailAfter;
                in.failAfterCalls = static_cast<int>(pick(4));
            }
            bool result = false;
            onMain([&] { result = state_->load(p, in.stream()); }, wrongThread);
            // A saved state loads; damaged bytes or noise may be refused (the instance then keeps its state).
            if (intact) {
                EXPECT_TRUE(result) << where("state.load");
            }
        }
        ++callCounts["state"];
    }

    // GUI calls that are answered without an editor: refused before create, wrong floating flags.
    void guiCallWithoutCreate()
    {
        const auto* p = instance_.plugin();
        uint32_t width = 0;
        uint32_t height = 0;
        EXPECT_FALSE(gui_->is_api_supported(p, CLAP_WINDOW_API_X11, true)) << where("gui.is_api_supported");
        EXPECT_EQ(gui_->get_size(p, &width, &height), model_.guiCreated) << where("gui.get_size");
        EXPECT_FALSE(gui_->can_resize(p)) << where("gui.can_resize");
        EXPECT_FALSE(gui_->set_size(p, 100, 100)) << where("gui.set_size");
        EXPECT_FALSE(gui_->create(p, CLAP_WINDOW_API_X11, true)) << where("gui.create floating");
        if (!model_.guiCreated) {
            EXPECT_FALSE(gui_->create(p, nullptr, false)) << where("gui.create null api");
            const clap_window window{CLAP_WINDOW_API_X11, {}};
            EXPECT_FALSE(gui_->set_parent(p, &window)) << where("gui.set_parent before create");
            EXPECT_FALSE(gui_->show(p)) << where("gui.show before create");
            EXPECT_FALSE(gui_->hide(p)) << where("gui.hide before create");
            EXPECT_FALSE(gui_->set_scale(p, 2.0)) << where("gui.set_scale before create");
            gui_->destroy(p); // reported, nothing else
        }
        const clap_window window{CLAP_WINDOW_API_X11, {}};
        EXPECT_FALSE(gui_->set_transient(p, &window)) << where("gui.set_transient");
        gui_->suggest_title(p, nullptr);
        ++callCounts["gui refused"];
    }

    // The editor's life: create, embed into a real X11 window, size, show, hide, destroy.
    void guiCall()
    {
        const auto* p = instance_.plugin();
        if (display_ == nullptr)
            return;
        if (!model_.guiCreated) {
            EXPECT_TRUE(gui_->create(p, CLAP_WINDOW_API_X11, false)) << where("gui.create");
            model_.guiCreated = true;
            clap_window window{CLAP_WINDOW_API_X11, {}};
            window.x11 = hostWindow_;
            EXPECT_TRUE(gui_->set_parent(p, &window)) << where("gui.set_parent");
            uint32_t width = 0;
            uint32_t height = 0;
            EXPECT_TRUE(gui_->get_size(p, &width, &height)) << where("gui.get_size");
            EXPECT_EQ(width, 720u);
            EXPECT_EQ(height, 240u);
            EXPECT_FALSE(gui_->create(p, CLAP_WINDOW_API_X11, false)) << where("gui.create twice");
            gui_->show(p);
            if (!testHost_.timerRegistrations.empty())
                timer_->on_timer(p, testHost_.timerRegistrations.front().id);
        } else if (chance(0.3)) {
            gui_->hide(p);
            // Half the time the host forgets destroy; the plug-in's destroy then cleans up.
            gui_->destroy(p);
            model_.guiCreated = false;
        }
        ++callCounts["gui"];
    }

    host::TestHost testHost_;
    host::PluginInstance instance_;
    std::mt19937 rng_;
    bool withDisplay_;
    Display* display_ = nullptr;
    Window hostWindow_ = 0;
    host::BlockDriver driver_;
    host::EventList events_;
    Model model_;
    bool checksThreads_;
    uint32_t latencySamples_ = 0;
    int call_ = 0;
    std::vector<clap_param_info> paramInfos_;
    std::vector<std::vector<uint8_t>> savedStates_;
    const clap_plugin_params* params_ = nullptr;
    const clap_plugin_state* state_ = nullptr;
    const clap_plugin_audio_ports* ports_ = nullptr;
    const clap_plugin_note_ports* notePorts_ = nullptr;
    const clap_plugin_latency* latency_ = nullptr;
    const clap_plugin_tail* tail_ = nullptr;
    const clap_plugin_render* render_ = nullptr;
    const clap_plugin_timer_support* timer_ = nullptr;
    const clap_plugin_gui* gui_ = nullptr;
};

bool haveDisplay() { return std::getenv("DISPLAY") != nullptr; }

void report(const char* name, const ChaosHost& chaos)
{
    std::printf("%s:", name);
    for (const auto& [call, count] : chaos.callCounts)
        std::printf(" %s %d,", call.c_str(), count);
    std::printf("\n");
}

TEST(ChaosHost, ThousandsOfRandomCallsFromAFullHostAreAnsweredAsDefined)
{
    host::TestHost::Config config;
    config.threadCheck = host::Offer::Offered; // wrong-thread calls are reported through the log
    ChaosHost chaos(config, 0x5eed0001u, haveDisplay());
    EXPECT_EQ(chaos.run(4000), 4000);
    report("full host", chaos);
}

TEST(ChaosHost, ThousandsOfRandomCallsFromAHostWithoutExtensionsAreAnsweredAsDefined)
{
    // No log, no thread check, no timer, params or state extensions: the complaints go to the
    // standard streams, one line each.
    host::TestHost::Config config;
    config.getExtension = false;
    const host::CapturedStream err(std::cerr);
    const host::CapturedStream log(std::clog);
    ChaosHost chaos(config, 0x5eed0002u, false);
    EXPECT_EQ(chaos.run(3000), 3000);
    report("bare host", chaos);
}

} // namespace
} // namespace murmex::reliability
