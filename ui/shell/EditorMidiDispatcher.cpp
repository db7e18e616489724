#include "ui/shell/EditorMidiDispatcher.h"

#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"

#include <algorithm>

namespace halvek
{
namespace
{
bool isSupportedRate(double rate)
{
    for (const double supported : {44100.0, 48000.0, 88200.0, 96000.0})
        if (std::abs(rate - supported) <= 1.0)
            return true;
    return false;
}

// Position `delta` steps from the current id in `ids`, not wrapping; -1 when nothing changes.
// An id that is not in the list starts at the first entry.
int steppedPosition(const juce::Array<unsigned>& ids, unsigned current, int delta)
{
    if (ids.isEmpty())
        return -1;
    const int at = ids.indexOf(current);
    if (at < 0)
        return 0;
    const int to = juce::jlimit(0, ids.size() - 1, at + delta);
    return to == at ? -1 : to;
}

// Every dispatcher alive, in the order their windows opened (message thread only).
std::vector<EditorMidiDispatcher*>& openDispatchers()
{
    static std::vector<EditorMidiDispatcher*> all;
    return all;
}
} // namespace

EditorMidiDispatcher::EditorMidiDispatcher(SorvaneAudioProcessor& p, EditorCommandTarget& t) : processor(p), target(t)
{
    installRouterCallbacks();
    openDispatchers().push_back(this);
}

EditorMidiDispatcher::~EditorMidiDispatcher()
{
    *self = nullptr;
    auto& all = openDispatchers();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

std::vector<EditorMidiDispatcher*> EditorMidiDispatcher::windowsOfProcessor() const
{
    std::vector<EditorMidiDispatcher*> windows;
    for (auto* d : openDispatchers())
        if (&d->processor == &processor)
            windows.push_back(d);
    return windows;
}

void EditorMidiDispatcher::tick()
{
    drainMidiQueue();
    target.showLoading(!processor.engineReady.load());
    maybeShowUnsupportedSRPopup();
    if (target.isTunerShown())
    {
        float hz = 0.0f;
        const bool found = processor.pitchDetector.detect(hz, processor.hostSampleRate.load());
        target.showTunerPitch(found, hz);
    }
    refreshTempoChip();
    if (target.getViewMode() == 2)
        target.refreshLiveView();
    target.maybeShowFirstRunNotice();
}

void EditorMidiDispatcher::drainMidiQueue()
{
    juce::uint8 bytes[3];
    while (processor.midiActionQueue.pop(bytes))
    {
        // The queue always carries three bytes; a program change has two, and a message must not
        // claim a data byte it does not have.
        const int length = juce::jlimit(1, 3, juce::MidiMessage::getMessageLengthFromFirstByte(bytes[0]));
        const juce::MidiMessage message(bytes, length, 0.0);
        const auto windows = windowsOfProcessor();
        if (std::any_of(windows.begin(), windows.end(),
                        [&message](auto* w) { return w->target.handleMidiLearn(message); }))
            continue;
        router.dispatchMidiAction(message);
    }
}

void EditorMidiDispatcher::refreshTempoChip()
{
    const bool editable = !processor.hostTempoActive.load();
    double bpm = processor.currentBpm.load();
    if (editable)
        bpm = processor.manualBpmValue != nullptr ? (double) processor.manualBpmValue->load() : 120.0;
    target.showTempo(bpm, editable, processor.metronomeEnabled.load());
}

void EditorMidiDispatcher::maybeShowUnsupportedSRPopup()
{
    const double rate = processor.getSampleRate();
    if (rate <= 0.0 || isSupportedRate(rate))
    {
        srPopupCooldown = 0;
        return;
    }
    if (srPopupShown)
        return;
    if (srPopupCooldown > 0)
    {
        --srPopupCooldown;
        return;
    }
    srPopupShown = true;
    std::weak_ptr<EditorMidiDispatcher*> weak = self;
    target.showWarning(unsupportedRateTitle, unsupportedRateMessage,
                       [weak]
                       {
                           if (auto alive = weak.lock(); alive != nullptr && *alive != nullptr)
                           {
                               (*alive)->srPopupShown = false;
                               (*alive)->srPopupCooldown = cooldownTicks;
                           }
                       });
}

//==============================================================================
void EditorMidiDispatcher::installRouterCallbacks()
{
    router.onPresetStep = [this](int direction) { stepPreset(direction); };
    router.onSongStep = [this](int delta) { stepSong(delta); };
    router.onBankStep = [this](int delta) { stepBank(delta); };
    router.onToggleTuner = [this] { target.toggleTuner(); };
    router.onToggleSlot = [this](int slot) { toggleSlot(slot); };
    router.onGoToPreset = [this](int index) { goToPreset(index); };
    router.onProgramChange = [this](int index) { selectPresetByProgram(index); };
    router.onMonitorText = [this](const juce::String& text)
    {
        for (auto* window : windowsOfProcessor())
            window->target.showMidiMonitorText(text);
    };
}

void EditorMidiDispatcher::stepPreset(int direction)
{
    auto& presets = processor.presetManager;
    const unsigned loaded = direction > 0 ? presets.loadNextPreset() : presets.loadPreviousPreset();
    if (loaded != 0)
        target.refreshPresets();
}

void EditorMidiDispatcher::stepSong(int delta)
{
    auto& presets = processor.presetManager;
    const auto songs = presets.getSongIds(presets.currentBankId());
    const int to = steppedPosition(songs, presets.currentSongId(), delta);
    if (to < 0)
        return;
    processor.onSongChanged(songs[to], 0);
    target.refreshSongs();
    target.refreshPresets();
}

void EditorMidiDispatcher::stepBank(int delta)
{
    auto& presets = processor.presetManager;
    const auto banks = presets.getBankIds();
    const int to = steppedPosition(banks, presets.currentBankId(), delta);
    if (to < 0)
        return;
    processor.onBankChanged(banks[to]);
    target.refreshBanks();
    target.refreshSongs();
    target.refreshPresets();
}

void EditorMidiDispatcher::toggleSlot(int slot)
{
    if (slot < 0 || slot > 7)
        return;
    if (auto* enable = processor.apvts.getParameter(slotEnableParamId(slot)))
        enable->setValueNotifyingHost(enable->getValue() > 0.5f ? 0.0f : 1.0f);
}

void EditorMidiDispatcher::goToPreset(int index)
{
    auto& presets = processor.presetManager;
    const auto ids = presets.getPresetIds(presets.currentBankId(), presets.currentSongId());
    if (index < 0 || index >= ids.size())
        return;
    presets.loadPreset(ids[index]);
    target.refreshPresets();
}

void EditorMidiDispatcher::selectPresetByProgram(int index)
{
    if (index < 0)
        return;
    auto& presets = processor.presetManager;
    const unsigned bank = presets.currentBankId();
    int before = 0;
    for (const unsigned song : presets.getSongIds(bank))
    {
        const auto ids = presets.getPresetIds(bank, song);
        if (index < before + ids.size())
        {
            const unsigned preset = ids[index - before];
            if (song == presets.currentSongId())
            {
                presets.loadPreset(preset);
            }
            else
            {
                processor.onSongChanged(song, preset);
                target.refreshSongs();
            }
            target.refreshPresets();
            return;
        }
        before += ids.size();
    }
}
} // namespace halvek
