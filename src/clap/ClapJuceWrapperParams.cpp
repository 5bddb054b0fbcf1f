// The parameter bridge: the host's list of parameters, host automation into the processor, and the
// user's edits back to the host, through two lock-free queues that keep the directions from echoing.
#include "clap/ClapJuceWrapper.h"

#include <algorithm>
#include <cstring>

namespace ClapAdapter {

namespace {
// The framework's own 32-bit string hash, as an unsigned CLAP id.
clap_id clapIdFor(const juce::String& paramId) noexcept { return static_cast<clap_id>(paramId.hashCode()); }

void copyTruncated(const juce::String& text, char* destination, size_t capacityBytes) noexcept
{
    const char* utf8 = text.toRawUTF8();
    const size_t length = std::min(std::strlen(utf8), capacityBytes - 1);
    std::memcpy(destination, utf8, length);
    destination[length] = '\0';
}

juce::String paramIdOf(const juce::AudioProcessorParameter* param)
{
    return juce::LegacyAudioParameter::getParamID(param, false);
}
} // namespace

void ClapJuceWrapper::buildParameterTables()
{
    paramList_.update(*processor_, false);
    for (auto* param : paramList_) {
        const clap_id id = clapIdFor(paramIdOf(param));
        paramVariantById_[id].processorParam = param;
        paramIdByObject_[param] = id;
        paramIds_.insert(id);
    }
    buildRemoteControlPages();
}

clap_id ClapJuceWrapper::clapIdForIndex(int index) const
{
    auto* param = paramList_.getParamForIndex(index);
    if (param != nullptr) {
        const auto found = paramIdByObject_.find(param);
        if (found != paramIdByObject_.end())
            return found->second;
    }
    return clapIdFor(paramIdOf(param));
}

uint32_t ClapJuceWrapper::paramsCount() const noexcept { return static_cast<uint32_t>(paramIds_.size()); }

bool ClapJuceWrapper::isValidParamId(clap_id id) const noexcept { return paramIds_.count(id) != 0; }

bool ClapJuceWrapper::paramsInfo(uint32_t index, clap_param_info* info) const noexcept
{
    auto* param = paramList_.getParamForIndex(static_cast<int>(index));
    if (param == nullptr || info == nullptr)
        return false;
    const clap_id id = paramIdByObject_.at(param);
    std::memset(info, 0, sizeof(*info));
    info->id = id;
    info->flags = 0;
    if (param->isAutomatable())
        info->flags |= CLAP_PARAM_IS_AUTOMATABLE;
    if (param->isBoolean() || param->isDiscrete())
        info->flags |= CLAP_PARAM_IS_STEPPED;
    // The cookie is the variant's address: stable for the instance's life (map nodes never move).
    info->cookie = const_cast<JUCEParameterVariant*>(&paramVariantById_.at(id));
    copyTruncated(param->getName(CLAP_NAME_SIZE), info->name, CLAP_NAME_SIZE);
    info->module[0] = '\0';
    info->min_value = 0.0;
    info->max_value = 1.0;
    info->default_value = param->getDefaultValue();
    return true;
}

bool ClapJuceWrapper::paramsValue(clap_id id, double* value) noexcept
{
    const auto found = paramVariantById_.find(id);
    if (found == paramVariantById_.end() || value == nullptr)
        return false;
    *value = static_cast<double>(found->second.processorParam->getValue());
    return true;
}

bool ClapJuceWrapper::paramsValueToText(clap_id id, double value, char* display, uint32_t size) noexcept
{
    const auto found = paramVariantById_.find(id);
    if (found == paramVariantById_.end() || display == nullptr || size == 0)
        return false;
    const auto text = found->second.processorParam->getText(static_cast<float>(value), static_cast<int>(size));
    copyTruncated(text, display, size);
    return true;
}

bool ClapJuceWrapper::paramsTextToValue(clap_id id, const char* display, double* value) noexcept
{
    const auto found = paramVariantById_.find(id);
    if (found == paramVariantById_.end() || display == nullptr || value == nullptr)
        return false;
    // With its length given, the framework copies the host's bytes as they are; without it, it sizes
    // the copy by the decoded characters, which a malformed sequence (a lead byte without its
    // continuation bytes) ends early, and then overruns the copy.
    const auto length = std::strlen(display);
    const auto text = length == 0 ? juce::String() : juce::String::fromUTF8(display, static_cast<int>(std::min<size_t>(length, INT32_MAX)));
    auto* param = found->second.processorParam;
    if (const auto* typed = dynamic_cast<const murmex::TypedTextParameter*>(param)) {
        // Text that names no value is refused, rather than read as some value the user never typed.
        const auto converted = typed->valueForTypedText(text);
        if (!converted)
            return false;
        *value = static_cast<double>(*converted);
        return true;
    }
    *value = static_cast<double>(param->getValueForText(text));
    return true;
}

void ClapJuceWrapper::paramsFlush(const clap_input_events* in, const clap_output_events* out) noexcept
{
    // While active the host flushes on its audio thread, in place of a process call.
    AudioCallbackScope scope(*this, isActive());
    pushUIQueueToOutputEvents(out);
    if (in == nullptr)
        return;
    const uint32_t count = in->size(in);
    for (uint32_t i = 0; i < count; ++i)
        process_clap_event(in->get(in, i), 0);
}

JUCEParameterVariant* ClapJuceWrapper::findVariant(const clap_event_param_value* event) noexcept
{
    if (event->cookie != nullptr)
        return static_cast<JUCEParameterVariant*>(event->cookie);
    const auto found = paramVariantById_.find(event->param_id);
    return found != paramVariantById_.end() ? &found->second : nullptr;
}

void ClapJuceWrapper::paramSetValueAndNotifyIfChanged(JUCEParameterVariant& variant, float value) noexcept
{
    auto* param = variant.processorParam;
    if (param->getValue() == value)
        return;
    param->setValue(value);
    {
        const auto scope = hostValueFifo_.write(1);
        if (scope.blockSize1 > 0)
            hostValueQueue_[static_cast<size_t>(scope.startIndex1)] = {param, value};
    }
    host_.requestCallback();
}

void ClapJuceWrapper::requestValuesRescan() noexcept
{
    // No lock or allocation on the audio thread: a flag, and the host's callback request, which
    // is thread-safe; the next on_main_thread asks for the rescan.
    valuesRescanPending_.store(true, std::memory_order_release);
    if (onThisInstanceAudioCallback()) {
        host_.requestCallback();
        return;
    }
    if (stateLoadInProgress_)
        return; // the load asks once, when it is complete
    const bool onMainThread = host_.canUseThreadCheck() ? host_.isMainThread() : juce::MessageManager::existsAndIsCurrentThread();
    if (onMainThread)
        rescanValuesIfRequested();
    else
        host_.requestCallback();
}

void ClapJuceWrapper::rescanValuesIfRequested() noexcept
{
    if (valuesRescanPending_.exchange(false, std::memory_order_acquire) && !isBeingDestroyed() && host_.canUseParams())
        host_.paramsRescan(CLAP_PARAM_RESCAN_VALUES);
}

void ClapJuceWrapper::onMainThread() noexcept
{
    if (hostFacing_ != nullptr)
        hostFacing_->deliverPendingNotices();
    rescanValuesIfRequested();

    const bool wasSuppressing = suppressEcho_;
    suppressEcho_ = true;
    for (;;) {
        HostValueEntry entry;
        {
            const auto scope = hostValueFifo_.read(1);
            if (scope.blockSize1 == 0)
                break;
            entry = hostValueQueue_[static_cast<size_t>(scope.startIndex1)];
        }
        entry.param->sendValueChangedMessageToListeners(entry.value);
    }
    suppressEcho_ = wasSuppressing;
}

void ClapJuceWrapper::queueForHost(int32_t type, clap_id id, float value) noexcept
{
    {
        const auto scope = uiQueueFifo_.write(1);
        if (scope.blockSize1 > 0)
            uiQueue_[static_cast<size_t>(scope.startIndex1)] = {type, 0, id, value};
    }
    requestHostFlush();
}

void ClapJuceWrapper::requestHostFlush() noexcept
{
    if (host_.hostParams != nullptr && host_.canUseParams())
        host_.paramsRequestFlush();
}

void ClapJuceWrapper::audioProcessorParameterChanged(juce::AudioProcessor*, int index, float newValue)
{
    if (hostHasAudioThreadCheck_ && host_.isAudioThread())
        return;
    // Without the host's thread check, announcements a processor makes inside this instance's own
    // process are dropped, like the check above drops them, so the main thread stays the UI
    // queue's only writer.
    if (onThisInstanceAudioCallback())
        return;
    if (suppressEcho_)
        return;
    // A program's stored values coming back (state load, program change) are no edits: the host
    // rereads them after one rescan request instead.
    if (hostFacing_ != nullptr && hostFacing_->isRestoringProgramValues())
        return;
    queueForHost(CLAP_EVENT_PARAM_VALUE, clapIdForIndex(index), newValue);
}

void ClapJuceWrapper::audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index)
{
    if (onThisInstanceAudioCallback())
        return;
    auto* param = paramList_.getParamForIndex(index);
    queueForHost(CLAP_EVENT_PARAM_GESTURE_BEGIN, clapIdForIndex(index), param != nullptr ? param->getValue() : 0.0f);
}

void ClapJuceWrapper::audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index)
{
    if (onThisInstanceAudioCallback())
        return;
    auto* param = paramList_.getParamForIndex(index);
    queueForHost(CLAP_EVENT_PARAM_GESTURE_END, clapIdForIndex(index), param != nullptr ? param->getValue() : 0.0f);
}

void ClapJuceWrapper::pushUIQueueToOutputEvents(const clap_output_events* out) noexcept
{
    // Most blocks find the queue empty: a read scope would still end with a locked store, which
    // costs more than the check.
    if (uiQueueFifo_.getNumReady() == 0)
        return;
    for (;;) {
        UIQueueEntry entry;
        {
            const auto scope = uiQueueFifo_.read(1);
            if (scope.blockSize1 == 0)
                return;
            entry = uiQueue_[static_cast<size_t>(scope.startIndex1)];
        }
        if (out == nullptr || out->try_push == nullptr)
            continue;
        if (entry.type == CLAP_EVENT_PARAM_VALUE) {
            clap_event_param_value event{};
            event.header.size = sizeof(event);
            event.header.time = 0;
            event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
            event.header.type = CLAP_EVENT_PARAM_VALUE;
            event.header.flags = entry.flags;
            event.param_id = entry.id;
            event.cookie = nullptr;
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = static_cast<double>(entry.value);
            out->try_push(out, &event.header);
        } else if (entry.type == CLAP_EVENT_PARAM_GESTURE_BEGIN || entry.type == CLAP_EVENT_PARAM_GESTURE_END) {
            clap_event_param_gesture event{};
            event.header.size = sizeof(event);
            event.header.time = 0;
            event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
            event.header.type = static_cast<uint16_t>(entry.type);
            event.header.flags = entry.flags;
            event.param_id = entry.id;
            out->try_push(out, &event.header);
        }
    }
}

} // namespace ClapAdapter
