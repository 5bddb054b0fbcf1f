// Presets from the host's browser and the controller pages: program selection by load key, state
// files loaded like a project's state, and the remote-control pages of the parameter table.
#include "clap/ClapJuceWrapper.h"
#include "core/ParameterTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace ClapAdapter {

namespace {
// Far beyond any state the processor writes (a few kilobytes); a larger file is not a preset.
constexpr long kMaxPresetFileBytes = 16L * 1024 * 1024;

// A program number written as plain decimal digits ("0" … "9"), below programCount; -1 otherwise.
int programForLoadKey(const char* loadKey, int programCount) noexcept
{
    if (loadKey == nullptr || *loadKey == '\0')
        return -1;
    int program = 0;
    for (const char* c = loadKey; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return -1;
        program = program * 10 + (*c - '0');
        if (program >= programCount)
            return -1;
    }
    return program;
}

juce::String quoted(const char* text) { return "'" + juce::String::fromUTF8(text != nullptr ? text : "") + "'"; }

void copyName(const char* text, char* destination) noexcept
{
    const size_t length = std::min(std::strlen(text), static_cast<size_t>(CLAP_NAME_SIZE - 1));
    std::memcpy(destination, text, length);
    destination[length] = '\0';
}
} // namespace

bool ClapJuceWrapper::presetLoadFailed(uint32_t locationKind, const char* location, const char* loadKey, int32_t osError,
                                       const juce::String& message) noexcept
{
    // Without the host's preset-load extension the message still reaches the host's log.
    if (!host_.presetLoadOnError(locationKind, location, loadKey, osError, message.toRawUTF8()))
        host_.log(CLAP_LOG_ERROR, message.toStdString());
    return false;
}

bool ClapJuceWrapper::presetLoadFromLocation(uint32_t locationKind, const char* location, const char* loadKey) noexcept
{
    try {
        if (locationKind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
            const int program = programForLoadKey(loadKey, processor_->getNumPrograms());
            if (program < 0)
                return presetLoadFailed(locationKind, location, loadKey, 0,
                                        "Murmex has no program with the load key " + quoted(loadKey) + "; its keys are 0 to "
                                            + juce::String(processor_->getNumPrograms() - 1));
            // The same selection as the editor's program menu: the values apply, the host hears of
            // them through one values rescan, and no parameter event is sent.
            processor_->setCurrentProgram(program);
            host_.presetLoadLoaded(locationKind, location, loadKey);
            return true;
        }

        if (locationKind != CLAP_PRESET_DISCOVERY_LOCATION_FILE)
            return presetLoadFailed(locationKind, location, loadKey, 0,
                                    "Murmex cannot load presets from location kind " + juce::String(locationKind));
        if (location == nullptr || *location == '\0')
            return presetLoadFailed(locationKind, location, loadKey, 0, "Murmex was asked to load a preset file without a path");

        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(location, "rb"), std::fclose);
        if (file == nullptr) {
            const int error = errno;
            return presetLoadFailed(locationKind, location, loadKey, error,
                                    "Murmex could not open the preset file " + quoted(location) + ": " + juce::String(std::strerror(error)));
        }
        const juce::ScopedLock lock(stateLock_);
        stateChunk_.reset();
        char step[kStateReadStepBytes * 16];
        for (;;) {
            const size_t got = std::fread(step, 1, sizeof(step), file.get());
            if (got > 0)
                stateChunk_.append(step, got);
            if (static_cast<long>(stateChunk_.getSize()) > kMaxPresetFileBytes) {
                stateChunk_.reset();
                return presetLoadFailed(locationKind, location, loadKey, 0,
                                        "The preset file " + quoted(location) + " is too large to be a Murmex state");
            }
            if (got < sizeof(step))
                break;
        }
        if (std::ferror(file.get()) != 0) {
            const int error = errno;
            stateChunk_.reset();
            return presetLoadFailed(locationKind, location, loadKey, error,
                                    "Murmex could not read the preset file " + quoted(location) + ": " + juce::String(std::strerror(error)));
        }
        if (!loadStateChunk())
            return presetLoadFailed(locationKind, location, loadKey, 0,
                                    "The file " + quoted(location) + " holds no Murmex state");
        // A state file is no container: the host hears of it without a load key.
        host_.presetLoadLoaded(locationKind, location, nullptr);
        return true;
    } catch (...) {
        stateChunk_.reset();
        return presetLoadFailed(locationKind, location, loadKey, 0, "Murmex could not load the preset");
    }
}

void ClapJuceWrapper::buildRemoteControlPages()
{
    remoteControlsPages_.clear();
    for (const auto& pageInfo : murmex::kControlPages) {
        RemoteControlsPage page{static_cast<clap_id>(pageInfo.page), pageInfo.section, pageInfo.name, {}};
        page.paramIds.fill(CLAP_INVALID_ID);
        bool any = false;
        for (const auto& row : murmex::kParameterTable) {
            if (row.control.page != pageInfo.page)
                continue;
            // Only parameters this processor has: another processor in the same frame may have none.
            for (auto* param : paramList_) {
                if (juce::LegacyAudioParameter::getParamID(param, false) != row.id)
                    continue;
                page.paramIds[row.control.knob] = paramIdByObject_.at(param);
                any = true;
            }
        }
        if (any)
            remoteControlsPages_.push_back(page);
    }
}

uint32_t ClapJuceWrapper::remoteControlsCount() const noexcept { return static_cast<uint32_t>(remoteControlsPages_.size()); }

bool ClapJuceWrapper::remoteControlsGet(uint32_t pageIndex, clap_remote_controls_page* page) const noexcept
{
    if (page == nullptr || pageIndex >= remoteControlsPages_.size())
        return false;
    const auto& source = remoteControlsPages_[pageIndex];
    std::memset(page, 0, sizeof(*page));
    copyName(source.section, page->section_name);
    page->page_id = source.pageId;
    copyName(source.name, page->page_name);
    std::copy(source.paramIds.begin(), source.paramIds.end(), page->param_ids);
    page->is_for_preset = false;
    return true;
}

} // namespace ClapAdapter
