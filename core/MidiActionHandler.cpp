#include "core/MidiActionHandler.h"

#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"

#include <algorithm>

namespace halvek
{
namespace
{
// Position `delta` steps from `current` in `ids`, not wrapping; -1 when nothing changes. An id that
// is not in the list starts at the first entry.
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

// Audio that has not come for this long has nothing to fade out.
constexpr juce::uint32 audioGoneMs = 200;
} // namespace

MidiActionHandler::MidiActionHandler(SorvaneAudioProcessor& p) : processor(p)
{
    installRouterCallbacks();
}

MidiActionHandler::~MidiActionHandler()
{
    releasePause();
}

void MidiActionHandler::addWindow(Window* window)
{
    if (window != nullptr && std::find(windows.begin(), windows.end(), window) == windows.end())
        windows.push_back(window);
}

void MidiActionHandler::removeWindow(Window* window)
{
    windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
}

void MidiActionHandler::drain()
{
    juce::uint8 bytes[3];
    while (processor.midiActionQueue.pop(bytes))
    {
        // The queue always carries three bytes; a program change has two, and a message must not
        // claim a data byte it does not have.
        const int length = juce::jlimit(1, 3, juce::MidiMessage::getMessageLengthFromFirstByte(bytes[0]));
        const juce::MidiMessage message(bytes, length, 0.0);
        // A copy: a window may close while it handles the message.
        const auto open = windows;
        if (std::any_of(open.begin(), open.end(), [&message](auto* w) { return w->handleMidiLearn(message); }))
            continue;
        router.dispatchMidiAction(message);
    }
    loadWhenReady();
}

void MidiActionHandler::discard()
{
    juce::uint8 bytes[3];
    while (processor.midiActionQueue.pop(bytes))
    {
    }
    wanted.reset();
    togglesAfterLoad.fill(false);
    releasePause();
}

void MidiActionHandler::installRouterCallbacks()
{
    router.onPresetStep = [this](int direction) { stepPreset(direction); };
    router.onSongStep = [this](int delta) { stepSong(delta); };
    router.onBankStep = [this](int delta) { stepBank(delta); };
    router.onToggleTuner = [this] { toggleTuner(); };
    router.onToggleSlot = [this](int slot) { toggleSlot(slot); };
    router.onGoToPreset = [this](int index) { goToPreset(index); };
    router.onProgramChange = [this](int index) { selectPresetByProgram(index); };
    router.onMonitorText = [this](const juce::String& text)
    {
        for (auto* window : std::vector<Window*>(windows))
            window->showMidiMonitorText(text);
    };
}

//==============================================================================
// What each action asks for, worked out from the selection asked for last (else the current one).

MidiActionHandler::Selection MidiActionHandler::base() const
{
    if (wanted.has_value())
        return *wanted;
    const auto& presets = processor.presetManager;
    return {presets.currentBankId(), presets.currentSongId(), presets.currentPresetId(), false};
}

void MidiActionHandler::ask(const Selection& selection)
{
    wanted = selection;
}

void MidiActionHandler::stepPreset(int direction)
{
    const auto from = base();
    const auto ids = processor.presetManager.getPresetIds(from.bank, from.song);
    // Wraps within the song; a song of fewer than two presets has nowhere to step to.
    if (ids.size() < 2)
        return;
    const int n = ids.size();
    const int at = ids.indexOf(from.preset);
    const int to = direction > 0 ? (at < 0 ? 0 : at + 1) % n : (n + juce::jmax(at, 0) - 1) % n;
    if (ids[to] == from.preset)
        return;
    ask({from.bank, from.song, ids[to], false});
}

void MidiActionHandler::stepSong(int delta)
{
    const auto from = base();
    const auto songs = processor.presetManager.getSongIds(from.bank);
    const int to = steppedPosition(songs, from.song, delta);
    if (to < 0)
        return;
    const auto presets = processor.presetManager.getPresetIds(from.bank, songs[to]);
    ask({from.bank, songs[to], presets.isEmpty() ? 0u : presets[0], true});
}

void MidiActionHandler::stepBank(int delta)
{
    const auto from = base();
    const auto banks = processor.presetManager.getBankIds();
    const int to = steppedPosition(banks, from.bank, delta);
    if (to < 0)
        return;
    const auto songs = processor.presetManager.getSongIds(banks[to]);
    const unsigned song = songs.isEmpty() ? 0u : songs[0];
    const auto presets = processor.presetManager.getPresetIds(banks[to], song);
    ask({banks[to], song, presets.isEmpty() ? 0u : presets[0], true});
}

void MidiActionHandler::goToPreset(int index)
{
    const auto from = base();
    const auto ids = processor.presetManager.getPresetIds(from.bank, from.song);
    if (index < 0 || index >= ids.size())
        return;
    ask({from.bank, from.song, ids[index], false});
}

void MidiActionHandler::selectPresetByProgram(int index)
{
    if (index < 0)
        return;
    const auto from = base();
    int before = 0;
    for (const unsigned song : processor.presetManager.getSongIds(from.bank))
    {
        const auto ids = processor.presetManager.getPresetIds(from.bank, song);
        if (index < before + ids.size())
        {
            ask({from.bank, song, ids[index - before], false});
            return;
        }
        before += ids.size();
    }
}

void MidiActionHandler::toggleSlot(int slot)
{
    if (slot < 0 || slot > 7)
        return;
    // A switch pressed after a preset was asked for acts on that preset, not on the one it replaces.
    if (wanted.has_value())
        togglesAfterLoad[(size_t) slot] = !togglesAfterLoad[(size_t) slot];
    else
        toggleSlotNow(slot);
}

void MidiActionHandler::toggleSlotNow(int slot)
{
    if (auto* enable = processor.apvts.getParameter(slotEnableParamId(slot)))
        enable->setValueNotifyingHost(enable->getValue() > 0.5f ? 0.0f : 1.0f);
}

void MidiActionHandler::toggleTuner()
{
    // One switch for every window: all close when any shows the tuner, else all open it.
    const auto open = windows;
    const bool shown = std::any_of(open.begin(), open.end(), [](auto* w) { return w->isTunerShown(); });
    for (auto* window : open)
        if (window->isTunerShown() == shown)
            window->toggleTuner();
}

//==============================================================================
// Loading the selection asked for.

void MidiActionHandler::loadWhenReady()
{
    if (!wanted.has_value())
        return;
    // The previous switch is still loading its gear: the newest request waits for it (and replaces
    // every one asked for meanwhile), so switches never pile up gear and jobs.
    if (!processor.loader.isIdle() || !processor.engineReady.load())
        return;

    const auto now = juce::Time::getMillisecondCounter();
    const bool audioRuns = now - processor.lastBlockTime.load(std::memory_order_relaxed) < audioGoneMs;
    if (audioRuns)
    {
        if (!holdingPause)
        {
            processor.startAudioPause();
            holdingPause = true;
            pauseStart = now;
        }
        if (!processor.isAudioPaused() && now - pauseStart < fadeTimeoutMs)
            return;
    }

    const auto selection = *wanted;
    wanted.reset();
    const auto toggles = togglesAfterLoad;
    togglesAfterLoad.fill(false);

    // The loads below pause the audio in turn; with the pause held they find it faded already.
    const bool ownPause = !holdingPause;
    if (ownPause)
        processor.startAudioPause();
    load(selection);
    for (int slot = 0; slot < 8; ++slot)
        if (toggles[(size_t) slot])
            toggleSlotNow(slot);
    if (ownPause)
        processor.endAudioPause();
    releasePause();
}

void MidiActionHandler::load(const Selection& selection)
{
    auto& presets = processor.presetManager;
    const unsigned bankBefore = presets.currentBankId();
    const unsigned songBefore = presets.currentSongId();
    const unsigned presetBefore = presets.currentPresetId();
    bool loaded = false;

    if (selection.bank != bankBefore)
    {
        processor.onBankChanged(selection.bank);
        loaded = true;
        // Asked for within the new bank after the bank change: the song change gives the bank
        // change's own preset load way.
        if (!selection.levelOnly && selection.song != 0 &&
            (selection.song != presets.currentSongId() || selection.preset != presets.currentPresetId()))
            processor.onSongChanged(selection.song, selection.preset);
    }
    else if (selection.song != songBefore)
    {
        processor.onSongChanged(selection.song, selection.levelOnly ? 0u : selection.preset);
        loaded = true;
    }
    else if (selection.preset != 0)
    {
        loaded = presets.loadPreset(selection.preset);
    }

    const bool bank = presets.currentBankId() != bankBefore;
    const bool song = bank || presets.currentSongId() != songBefore;
    const bool preset = song || loaded || presets.currentPresetId() != presetBefore;
    if (!bank && !song && !preset)
        return;
    for (auto* window : std::vector<Window*>(windows))
        window->showSelectionChanged(bank, song, preset);
}

void MidiActionHandler::releasePause()
{
    if (!holdingPause)
        return;
    holdingPause = false;
    processor.endAudioPause();
}
} // namespace halvek
