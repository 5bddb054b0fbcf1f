// The standalone program `murmex`: its own start-up around the framework's standalone window.
//
// Before the framework starts, main() answers --help and --version and makes sure an X display
// can be opened: the framework's window would otherwise crash on a missing display. It also
// quietens the JACK library, whose default error handler prints a line for every failed attempt
// to reach a server; the program says once instead which audio system it uses.
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace murmex_standalone
{

constexpr const char* kProgramName = "murmex";

// What the program prints for --help; the man page says the same at length.
constexpr const char* kHelpText =
    "Usage: murmex [--help | --version]\n"
    "\n"
    "Opens the Murmex vocoder in a window of its own, without a plug-in host.\n"
    "On the first start audio runs through JACK when a JACK server is running,\n"
    "otherwise through ALSA; the Options button chooses the audio system, the\n"
    "devices and the MIDI inputs, and the choice is kept.\n"
    "The voice goes to the right input, the carrier (in input mode) to the left.\n"
    "The audio input starts muted: untick \"Mute audio input\" under Options.\n"
    "\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Settings and the plug-in's state: ~/.config/Murmex.settings\n"
    "Needs a desktop session (an X display); for rendering files without one, see murmex-render(1).\n";

// Opens and closes the display the framework will use; false, with a reason for the user, when
// there is none. libX11 is opened the way the framework opens it, at run time.
// [main-thread]
bool canOpenXDisplay(std::string& problem)
{
    const char* displayVariable = std::getenv("DISPLAY");
    const std::string displayName =
        displayVariable != nullptr && *displayVariable != '\0' ? "\"" + std::string(displayVariable) + "\""
                                                               : std::string("(DISPLAY is not set)");
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr) {
        problem = std::string("cannot load libX11.so.6 (") + dlerror() + "); install the package libx11-6";
        return false;
    }
    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
    auto closeDisplay = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
    void* display = openDisplay != nullptr ? openDisplay(nullptr) : nullptr;
    if (display == nullptr) {
        problem = "cannot open the X display " + displayName + "; the app needs a desktop session";
        dlclose(x11);
        return false;
    }
    if (closeDisplay != nullptr)
        closeDisplay(display);
    // libX11 stays loaded: the framework opens it again straight away.
    return true;
}

void ignoreJackMessage(const char*) {}

// Routes the JACK library's error and information messages to nowhere. The framework loads the
// same library by the same name, so it gets this handle and these settings. Without a server,
// JACK's own messages ("Cannot connect to server socket", ...) say nothing a musician can act on;
// the line printed after start-up says what is in use.
// [main-thread]
void quietenJackLibrary()
{
    void* jack = dlopen("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (jack == nullptr)
        return;
    using SetMessageFunction = void (*)(void (*)(const char*));
    for (const char* setter : {"jack_set_error_function", "jack_set_info_function"})
        if (auto set = reinterpret_cast<SetMessageFunction>(dlsym(jack, setter)))
            set(ignoreJackMessage);
    // Kept loaded for the program's life, so the settings above hold whenever the framework opens it.
}

// The audio system in use, as one line for the terminal.
// [main-thread]
juce::String describeAudio(juce::AudioDeviceManager& devices, bool jackServerRunning)
{
    if (auto* device = devices.getCurrentAudioDevice()) {
        juce::String line;
        line << "audio through " << device->getTypeName() << ", device \"" << device->getName() << "\", "
             << juce::roundToInt(device->getCurrentSampleRate()) << " Hz, "
             << device->getCurrentBufferSizeSamples() << "-sample buffer";
        if (device->getTypeName() != "JACK" && !jackServerRunning)
            line << " (no JACK server is running)";
        return line;
    }
    return "no audio device could be opened; choose one under Options (no JACK server is running, "
           "and ALSA offers no device that opens)";
}

bool jackHasServer(juce::AudioDeviceManager& devices)
{
    for (auto* type : devices.getAvailableDeviceTypes())
        if (type->getTypeName() == "JACK")
            return !type->getDeviceNames(false).isEmpty();
    return false;
}

class MurmexStandaloneApp final : public juce::JUCEApplication
{
public:
    MurmexStandaloneApp()
    {
        // The framework's standalone app kept its settings here; the same file keeps a user's.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        appProperties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        auto* settings = appProperties.getUserSettings();
        const bool firstStart = settings->getXmlValue("audioSetup") == nullptr;
        mainWindow = std::make_unique<juce::StandaloneFilterWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            settings, false);

        auto& devices = mainWindow->pluginHolder->deviceManager;
        const bool jackServerRunning = jackHasServer(devices);
        // The framework lists ALSA first; a musician who runs a JACK server means it to be used.
        // A saved choice (made under Options) is left as it is.
        if (firstStart && jackServerRunning && devices.getCurrentAudioDeviceType() != "JACK")
            devices.setCurrentAudioDeviceType("JACK", true);
        std::printf("%s: %s\n", kProgramName, describeAudio(devices, jackServerRunning).toRawUTF8());
        std::fflush(stdout);

        mainWindow->setVisible(true);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();
        // An open settings dialog closes first; the quit follows once it has gone.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents()) {
            juce::Timer::callAfterDelay(100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
            return;
        }
        quit();
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};

} // namespace murmex_standalone

juce::JUCEApplicationBase* juce_CreateApplication() { return new murmex_standalone::MurmexStandaloneApp(); }

extern "C" int main(int argc, char* argv[])
{
    using namespace murmex_standalone;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelpText, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", kProgramName, JucePlugin_VersionString);
            return 0;
        }
        std::fprintf(stderr, "%s: unknown option '%s' (see murmex --help)\n", kProgramName, argv[i]);
        return 2;
    }

    std::string problem;
    if (!canOpenXDisplay(problem)) {
        std::fprintf(stderr, "%s: %s\n", kProgramName, problem.c_str());
        return 1;
    }
    quietenJackLibrary();

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
