#pragma once

#include "ui/panels/PresetDropdown.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <memory>

class PresetManager;

namespace halvek
{
// The strip along the top of the editor through which the user browses and edits the preset
// library: drop-downs for the bank, the song and the preset, "<" and ">" stepping through the
// song, "Save", "Copy" and "Paste". Every action is one call of the instance's PresetManager and a
// refresh of what it changed; the manager's callbacks refresh the bar when other instances change
// the library. Leaving a preset with unsaved edits, deleting and overwriting ask first, and a file
// that could not be written is told on a card. Message thread only.
class PresetBar : public juce::Component, public juce::Timer
{
public:
    explicit PresetBar(PresetManager& manager);
    ~PresetBar() override;

    // Set by the editor, which starts the processor's bank or song change; called once the user
    // chose another bank or song and any question about unsaved edits was answered.
    std::function<void(unsigned bankId)> onBankChosen;
    std::function<void(unsigned songId)> onSongChosen;

    // Refill one drop-down from the manager (the editor calls them after MIDI actions).
    void refreshBanks();
    void refreshSongs();
    void refreshPresets();
    // The "Save" action (also the editor's save shortcut).
    void attemptSave();

    PresetDropdown bankDropdown{0}, songDropdown{1}, presetDropdown{2};
    juce::TextButton prevButton{"<"}, nextButton{">"}, copyButton{"Copy"}, pasteButton{"Paste"}, saveButton{"Save"};

    // The text of the bubble shown last (empty when none was shown), and the bubble itself.
    const juce::String& getLastBubbleText() const { return lastBubbleText; }
    juce::BubbleMessageComponent* getBubble() const { return bubble.get(); }

    void paint(juce::Graphics&) override {}
    void resized() override;
    void timerCallback() override;

private:
    void wireDropdowns();
    void wireButtons();
    void stepPreset(unsigned targetId);
    void choosePreset(unsigned presetId);
    void pasteClipboard();
    void confirmDiscardUnsavedThen(std::function<void()> action);
    void showBubble(const juce::String& text, juce::Component& anchor);
    // Runs one change of the library; when a file could not be written, a card says so with
    // `title` and false comes back.
    bool writeOrTell(const juce::String& title, const std::function<void()>& change);

    PresetManager& manager;
    std::unique_ptr<juce::BubbleMessageComponent> bubble;
    juce::String lastBubbleText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetBar)
};
} // namespace halvek
