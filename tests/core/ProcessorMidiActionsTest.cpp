#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"
#include "storage/MidiBindings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using sorvane::test::pumpUntil;

namespace
{
// A processor as a DAW hosts it with its window closed: prepared, past its start-up, on the first
// preset of the factory bank's first song (three songs of four presets).
class HostedWithoutWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MidiBindings::instance().resetAll();
        p.prepareToPlay(48000.0, 256);
        ASSERT_TRUE(settle());
        auto& presets = p.presetManager;
        songs = presets.getSongIds(presets.currentBankId());
        ASSERT_EQ(songs.size(), 3);
        presets.selectSong(songs[0]);
        ASSERT_TRUE(presets.loadPreset(presets.getPresetIds(presets.currentBankId(), songs[0])[0]));
        ASSERT_TRUE(settle());
    }
    void TearDown() override
    {
        settle();
        MidiBindings::instance().resetAll();
    }

    bool settle(int timeoutMs = 20000)
    {
        return pumpUntil([this]
                         { return p.loader.isIdle() && p.engineReady.load() && !p.midiActions->isSelectionPending(); },
                         timeoutMs);
    }

    // One block of the host's audio thread carrying `messages`.
    void hostBlock(std::initializer_list<juce::MidiMessage> messages)
    {
        juce::AudioBuffer<float> audio(2, 256);
        audio.clear();
        juce::MidiBuffer midi;
        int at = 0;
        for (const auto& m : messages)
            midi.addEvent(m, at++);
        p.processBlock(audio, midi);
    }

    // Song position and preset position within it of the current selection.
    std::pair<int, int> where() const
    {
        auto& presets = p.presetManager;
        const int song = songs.indexOf(presets.currentSongId());
        return {song,
                song < 0
                    ? -1
                    : presets.getPresetIds(presets.currentBankId(), songs[song]).indexOf(presets.currentPresetId())};
    }

    bool slotEnabled(int slot) const { return p.apvts.getParameter(slotEnableParamId(slot))->getValue() > 0.5f; }

    // The Enable a preset of the current bank stores for a slot (on when the file leaves it out).
    bool storedEnable(std::pair<int, int> at, int slot) const
    {
        auto& presets = p.presetManager;
        const auto bank = presets.currentBankId();
        const auto song = songs[at.first];
        const auto file = presets.getPresetFile(bank, song, presets.getPresetIds(bank, song)[at.second]);
        if (const auto xml = juce::XmlDocument::parse(file))
            for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
                if (param->getStringAttribute("id") == slotEnableParamId(slot))
                    return param->getDoubleAttribute("value") > 0.5;
        return true;
    }

    SorvaneAudioProcessor p;
    juce::Array<unsigned> songs;
};
} // namespace

// A foot controller's program changes and switches act while no window is open, soon after the
// host's block brought them, and a later block's message acts after an earlier one.
TEST_F(HostedWithoutWindow, MidiActionsActWithTheWindowClosed)
{
    auto& bindings = MidiBindings::instance();
    bindings.setBinding(MidiBindings::PresetNext, {MidiTrigger::Cc, 0, 20});
    bindings.setBinding(MidiBindings::Slot2, {MidiTrigger::Note, 0, 70});

    struct Case
    {
        const char* what;
        std::vector<juce::MidiMessage> messages;
        std::pair<int, int> expected; // song and preset position
        bool togglesSlot2;
        bool loadsFirst; // the switch acts on the loaded preset's own Enable
    };
    const Case cases[] = {
        {"program change into the second song", {juce::MidiMessage::programChange(1, 5)}, {1, 1}, false, false},
        {"next preset", {juce::MidiMessage::controllerEvent(1, 20, 127)}, {1, 2}, false, false},
        {"slot switch", {juce::MidiMessage::noteOn(1, 70, (juce::uint8) 100)}, {1, 2}, true, false},
        // The switch comes after the load, which sets every Enable: it acts on the loaded preset.
        {"program change, then the switch",
         {juce::MidiMessage::programChange(1, 4), juce::MidiMessage::noteOn(1, 70, (juce::uint8) 100)},
         {1, 0},
         true,
         true},
        {"a run of program changes ends on the last",
         {juce::MidiMessage::programChange(1, 3), juce::MidiMessage::programChange(1, 11),
          juce::MidiMessage::programChange(1, 0)},
         {0, 0},
         false,
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const bool before = c.loadsFirst ? storedEnable(c.expected, 1) : slotEnabled(1);
        juce::AudioBuffer<float> audio(2, 256);
        audio.clear();
        juce::MidiBuffer midi;
        for (size_t i = 0; i < c.messages.size(); ++i)
            midi.addEvent(c.messages[i], (int) i);
        p.processBlock(audio, midi);
        const auto acted = [&] { return where() == c.expected && (!c.togglesSlot2 || slotEnabled(1) != before); };
        EXPECT_TRUE(pumpUntil(acted, 3000));
        ASSERT_TRUE(settle());
        EXPECT_TRUE(acted());
    }
}

// MIDI the host sent right before it deactivated the instance does nothing when it comes back:
// a program change long after the foot switch was pressed would be a surprise.
TEST_F(HostedWithoutWindow, MidiFromBeforeADeactivationIsNotActedOnLater)
{
    hostBlock({juce::MidiMessage::programChange(1, 9)});
    p.releaseResources();
    pumpUntil([] { return false; }, 100);
    p.prepareToPlay(48000.0, 256);
    ASSERT_TRUE(settle());
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(where(), std::make_pair(0, 0));

    hostBlock({juce::MidiMessage::programChange(1, 9)});
    EXPECT_TRUE(pumpUntil([&] { return where() == std::make_pair(2, 1); }, 3000));
}
