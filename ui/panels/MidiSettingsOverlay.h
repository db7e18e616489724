#pragma once

#include "storage/MidiBindings.h"

#include <functional>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

namespace halvek
{
class StandaloneMidiManager;

// The MIDI switcher setup: which input devices the standalone program listens to, whether program
// changes pick presets and from which number, and the trigger of each of the 23 MIDI commands,
// set by MIDI learn. Messages reach it only through the editor's timer, which drains the
// processor's lock-free MIDI action queue on the message thread and offers each message to
// handleLearnMessage first. Message thread only.
class MidiSettingsOverlay : public juce::Component
{
public:
    // One command: its name, what triggers it, "Learn" and "Clear".
    struct CommandRow
    {
        juce::Label nameLabel, statusLabel;
        juce::TextButton learnButton{"Learn"}, clearButton{"Clear"};
        int actionId = MidiBindings::None;
    };

    // One MIDI input device, ticked while the manager has it enabled.
    class DeviceToggle : public juce::ToggleButton
    {
    public:
        DeviceToggle(const juce::String& name, juce::String identifier);
        const juce::String identifier;
    };

    class Content : public juce::Component
    {
    public:
        static constexpr int noAction = MidiBindings::None;

        explicit Content(MidiBindings& bindings);
        ~Content() override;

        void setMidiManager(StandaloneMidiManager* manager);
        // The devices again, then the texts and the layout.
        void rebuild();
        void refreshRowTexts();
        bool handleLearnMessage(const juce::MidiMessage& message);
        void setLastMessageText(const juce::String& text);
        int devicesBottom() const;

        void paint(juce::Graphics& g) override;
        void resized() override;

        StandaloneMidiManager* midiManager = nullptr;
        int learningActionId = noAction;
        int preferredHeight = 0;
        juce::Label devicesHeader, deviceMessageLabel;
        juce::TextButton rescanButton{"Rescan"};
        std::vector<std::unique_ptr<DeviceToggle>> deviceToggles;
        juce::Label programChangeHeader;
        std::unique_ptr<juce::LookAndFeel> smallFontLnf;
        juce::ToggleButton pcSelectsPresetToggle{"Program Change selects preset"};
        juce::ComboBox pcOffsetBox;
        juce::Label commandsHeader;
        std::vector<std::unique_ptr<CommandRow>> commandRows;
        juce::TextButton resetButton{"Reset all MIDI mappings"};
        juce::Label lastMessageLabel;
        juce::Rectangle<int> devicesGroup, programChangeGroup, commandsGroup;

    private:
        // A binding change the settings file refused: the user hears of it.
        void reportIfUnsaved(bool saved);
        void showPcOptions();

        MidiBindings& bindings;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Content)
    };

    MidiSettingsOverlay();
    explicit MidiSettingsOverlay(MidiBindings& bindings);
    ~MidiSettingsOverlay() override;

    std::function<void()> onDone;

    void setMidiManager(StandaloneMidiManager* manager);
    void refresh();
    // While a command listens, every message is taken (true); a message that makes a trigger
    // (note-on, controller, program change) binds it. False when nothing listens.
    bool handleLearnMessage(const juce::MidiMessage& message);
    void setLastMessageText(const juce::String& text);

    juce::Rectangle<int> getCardBounds() const;
    Content& getContent() { return *content; }
    juce::Viewport& getViewport() { return viewport; }
    juce::TextButton& getDoneButton() { return doneButton; }

    static constexpr const char* titleText = "MIDI Switcher Setup";
    static constexpr const char* subtitleText =
        "Click Learn on a command, then press the footswitch you want to assign to it.";

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;

private:
    std::unique_ptr<Content> content;
    juce::Viewport viewport;
    juce::TextButton doneButton{"Done"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MidiSettingsOverlay)
};
} // namespace halvek
