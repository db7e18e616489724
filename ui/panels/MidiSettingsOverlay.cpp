/*
 * Lays out a settings card and passes each change on to the shared MIDI bindings or to the device
 * manager. The outer overlay owns the card, the Done button and a viewport; Content inside it
 * holds the controls and keeps the command now being learnt in learningActionId. The device list
 * stays empty until refresh runs, and refresh has to follow setMidiManager, which just stores the
 * pointer. Changes to the bindings report whether they were saved, and the rows are updated before
 * a failure is shown. Content works out its own height and the viewport scrolls it.
 */
#include "ui/panels/MidiSettingsOverlay.h"

#include "storage/StandaloneMidiManager.h"
#include "ui/shell/SorvaneLookAndFeel.h"
#include "ui/shell/SorvaneModal.h"

namespace halvek
{
namespace
{
constexpr juce::uint32 primaryText = 0xffe8eaed;
constexpr juce::uint32 secondaryText = 0xff8a909a;
constexpr juce::uint32 accent = 0xff5a9fd4;
constexpr juce::uint32 groupFill = 0xff262a33;
constexpr juce::uint32 outline = 0xff3a3f48;
constexpr juce::uint32 controlFill = 0xff2c313a;
constexpr int rowPitch = 34;

// 13 px text in the program-change toggle and the first-program box.
class SmallFontLnf : public sorvane::theme::SorvaneLookAndFeel
{
public:
    // The box is centred in the height: 30 px gives (30 - 14.3) / 2 = 7.85 px above it. It ends at
    // x 18.3, so trimming 24 px on the left keeps the text clear of it.
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down) override
    {
        const float box = 14.3f;
        drawTickBox(g, button, 4.0f, ((float) button.getHeight() - box) * 0.5f, box, box, button.getToggleState(),
                    button.isEnabled(), highlighted, down);
        g.setColour(
            button.findColour(juce::ToggleButton::textColourId).withMultipliedAlpha(button.isEnabled() ? 1.0f : 0.5f));
        g.setFont(juce::Font(13.0f));
        g.drawFittedText(button.getButtonText(), button.getLocalBounds().withTrimmedLeft(24).withTrimmedRight(2),
                         juce::Justification::centredLeft, 10);
    }

    juce::Font getComboBoxFont(juce::ComboBox&) override { return juce::Font(13.0f); }
};

void styleHeader(juce::Label& label, const juce::String& text)
{
    label.setText(text, juce::dontSendNotification);
    label.setFont(juce::Font(11.0f, juce::Font::bold));
    label.setColour(juce::Label::textColourId, juce::Colour(secondaryText));
    label.setJustificationType(juce::Justification::bottomLeft);
    label.setBorderSize({});
}

void styleControlButton(juce::TextButton& button)
{
    button.setColour(juce::TextButton::buttonColourId, juce::Colour(controlFill));
    button.setColour(juce::TextButton::textColourOffId, juce::Colour(primaryText));
    button.setColour(juce::TextButton::textColourOnId, juce::Colour(primaryText));
    button.setWantsKeyboardFocus(false);
}

void styleToggle(juce::ToggleButton& toggle)
{
    toggle.setColour(juce::ToggleButton::textColourId, juce::Colour(primaryText));
    toggle.setColour(juce::ToggleButton::tickColourId, juce::Colour(accent));
    toggle.setWantsKeyboardFocus(false);
}
} // namespace

MidiSettingsOverlay::DeviceToggle::DeviceToggle(const juce::String& name, juce::String id)
    : juce::ToggleButton(name), identifier(std::move(id))
{
    styleToggle(*this);
}

//==============================================================================
MidiSettingsOverlay::Content::Content(MidiBindings& midiBindings) : bindings(midiBindings)
{
    styleHeader(devicesHeader, "MIDI INPUT DEVICES");
    addAndMakeVisible(devicesHeader);
    deviceMessageLabel.setFont(juce::Font(12.0f));
    deviceMessageLabel.setColour(juce::Label::textColourId, juce::Colour(secondaryText));
    deviceMessageLabel.setJustificationType(juce::Justification::centredLeft);
    deviceMessageLabel.setBorderSize({});
    addAndMakeVisible(deviceMessageLabel);
    styleControlButton(rescanButton);
    // Rebuilding destroys the device toggles but not this button, so the button may start it from
    // its own click.
    rescanButton.onClick = [this] { rebuild(); };
    addChildComponent(rescanButton);

    styleHeader(programChangeHeader, "PROGRAM CHANGE");
    addAndMakeVisible(programChangeHeader);
    smallFontLnf = std::make_unique<SmallFontLnf>();
    styleToggle(pcSelectsPresetToggle);
    pcSelectsPresetToggle.setLookAndFeel(smallFontLnf.get());
    pcSelectsPresetToggle.onClick = [this]
    { reportIfUnsaved(bindings.setPcSelectsPreset(pcSelectsPresetToggle.getToggleState())); };
    addAndMakeVisible(pcSelectsPresetToggle);
    pcOffsetBox.setLookAndFeel(smallFontLnf.get());
    pcOffsetBox.addItem("First preset = PC 0", 1);
    pcOffsetBox.addItem("First preset = PC 1", 2);
    pcOffsetBox.setWantsKeyboardFocus(false);
    // Item ids start at 1 because a combo box keeps 0 for no selection, so id 2 stands for offset
    // 1 and everything else for 0.
    pcOffsetBox.onChange = [this] { reportIfUnsaved(bindings.setPcOffset(pcOffsetBox.getSelectedId() == 2 ? 1 : 0)); };
    addAndMakeVisible(pcOffsetBox);
    showPcOptions();

    styleHeader(commandsHeader, "COMMANDS  (click Learn, then send a MIDI message)");
    addAndMakeVisible(commandsHeader);
    for (const auto& action : MidiBindings::actions())
    {
        auto row = std::make_unique<CommandRow>();
        // The button lambdas keep this raw pointer. It stays valid when commandRows grows, since
        // the vector moves the unique_ptr and not the row itself.
        auto* r = row.get();
        r->actionId = action.id;
        r->nameLabel.setText(action.label, juce::dontSendNotification);
        r->nameLabel.setFont(juce::Font(13.0f));
        r->nameLabel.setColour(juce::Label::textColourId, juce::Colour(primaryText));
        r->nameLabel.setBorderSize({});
        r->statusLabel.setFont(juce::Font(12.0f));
        r->statusLabel.setJustificationType(juce::Justification::centredRight);
        r->statusLabel.setBorderSize({});
        styleControlButton(r->learnButton);
        styleControlButton(r->clearButton);
        r->learnButton.onClick = [this, r]
        {
            learningActionId = r->actionId;
            refreshRowTexts();
        };
        r->clearButton.onClick = [this, r]
        {
            // Clearing a row does not end its listening: if it is the one being learnt, it goes on
            // showing the prompt.
            const bool saved = bindings.clearBinding(r->actionId);
            refreshRowTexts();
            reportIfUnsaved(saved);
        };
        for (auto* c :
             std::initializer_list<juce::Component*>{&r->nameLabel, &r->statusLabel, &r->learnButton, &r->clearButton})
            addAndMakeVisible(c);
        commandRows.push_back(std::move(row));
    }

    styleControlButton(resetButton);
    resetButton.onClick = [this]
    {
        const bool saved = bindings.resetAll();
        // Listening has to stop before the texts are refreshed, or the row would still show its
        // prompt. showPcOptions reads the program-change controls back from the bindings in case
        // the reset changed them.
        learningActionId = noAction;
        showPcOptions();
        refreshRowTexts();
        reportIfUnsaved(saved);
    };
    addAndMakeVisible(resetButton);

    lastMessageLabel.setFont(juce::Font(12.0f));
    lastMessageLabel.setColour(juce::Label::textColourId, juce::Colour(accent));
    lastMessageLabel.setJustificationType(juce::Justification::centredLeft);
    lastMessageLabel.setBorderSize({});
    addAndMakeVisible(lastMessageLabel);

    refreshRowTexts();
}

// Both controls hold a bare pointer to smallFontLnf, which Content owns, so they let go of it
// before the members are destroyed.
MidiSettingsOverlay::Content::~Content()
{
    pcSelectsPresetToggle.setLookAndFeel(nullptr);
    pcOffsetBox.setLookAndFeel(nullptr);
}

// Sent without notification, so that showing the stored values does not run the controls'
// handlers, which would write them straight back.
void MidiSettingsOverlay::Content::showPcOptions()
{
    pcSelectsPresetToggle.setToggleState(bindings.getPcSelectsPreset(), juce::dontSendNotification);
    pcOffsetBox.setSelectedId(bindings.getPcOffset() == 1 ? 2 : 1, juce::dontSendNotification);
}

void MidiSettingsOverlay::Content::reportIfUnsaved(bool saved)
{
    if (!saved)
        SorvaneModal::showWarning(this, "MIDI setting not saved",
                                  "The settings file could not be written. The change applies until Sorvane is "
                                  "closed.");
}

void MidiSettingsOverlay::Content::setMidiManager(StandaloneMidiManager* manager)
{
    midiManager = manager;
}

void MidiSettingsOverlay::Content::refreshRowTexts()
{
    for (auto& row : commandRows)
    {
        const bool listening = row->actionId == learningActionId;
        row->learnButton.setButtonText(listening ? "Listening..." : "Learn");
        row->statusLabel.setText(listening ? juce::String("press a control...")
                                           : bindings.getBinding(row->actionId).describe(),
                                 juce::dontSendNotification);
        row->statusLabel.setColour(juce::Label::textColourId, juce::Colour(listening ? accent : secondaryText));
    }
}

// Replaces every device toggle with a fresh one from the manager's current list, so a tick
// reflects what the manager holds and not what was last clicked. A null manager leaves the list
// empty and shows the host message.
void MidiSettingsOverlay::Content::rebuild()
{
    for (auto& toggle : deviceToggles)
        removeChildComponent(toggle.get());
    deviceToggles.clear();

    deviceMessageLabel.setVisible(midiManager == nullptr);
    rescanButton.setVisible(midiManager != nullptr);

    if (midiManager != nullptr)
    {
        midiManager->refreshOpenInputs();
        for (const auto& device : midiManager->getAvailableDevices())
        {
            auto toggle = std::make_unique<DeviceToggle>(device.name, device.identifier);
            toggle->setToggleState(midiManager->isDeviceEnabled(device.identifier), juce::dontSendNotification);
            // The lambda belongs to the toggle it points to, so t lives as long as the handler can
            // be called.
            auto* t = toggle.get();
            toggle->onClick = [this, t]
            {
                // Tested at the click as well, because setMidiManager can put null here after the
                // toggles were made.
                if (midiManager != nullptr)
                    midiManager->setDeviceEnabled(t->identifier, t->getToggleState());
            };
            addAndMakeVisible(*toggle);
            deviceToggles.push_back(std::move(toggle));
        }
        if (deviceToggles.empty())
        {
            deviceMessageLabel.setText("No MIDI input devices found. Connect a controller and press Rescan.",
                                       juce::dontSendNotification);
            deviceMessageLabel.setVisible(true);
        }
    }
    else
        deviceMessageLabel.setText("MIDI is routed by your host (DAW). Enable Sorvane's MIDI input there.",
                                   juce::dontSendNotification);

    refreshRowTexts();
    // Called directly because the size may not have changed, and JUCE would then not lay out the
    // new toggles.
    resized();
}

// A message that makes no trigger leaves the command listening for the next one. A usable one is
// bound and ends the listening, with learningActionId cleared before the refresh so that the row
// shows its new binding and not the prompt.
bool MidiSettingsOverlay::Content::handleLearnMessage(const juce::MidiMessage& message)
{
    if (learningActionId == noAction)
        return false;
    const auto trigger = MidiTrigger::learnFrom(message);
    if (trigger.type != MidiTrigger::None)
    {
        const bool saved = bindings.setBinding(learningActionId, trigger);
        learningActionId = noAction;
        refreshRowTexts();
        reportIfUnsaved(saved);
    }
    return true;
}

void MidiSettingsOverlay::Content::setLastMessageText(const juce::String& text)
{
    lastMessageLabel.setText("Last: " + text, juce::dontSendNotification);
}

// Each toggle adds a 34 px row: three give 42 + 102 = 144, which leaves 13 px below the last one,
// ending at 33 + 68 + 30 = 131. The 72 for an empty list makes room for the one-line message.
int MidiSettingsOverlay::Content::devicesBottom() const
{
    return deviceToggles.empty() ? 72 : 42 + rowPitch * (int) deviceToggles.size();
}

// Everything below the device list is placed from D, so a change in the number of devices shifts
// it all together. It has to run again whenever deviceToggles changes.
void MidiSettingsOverlay::Content::resized()
{
    const int a = getWidth();
    const int D = devicesBottom();
    devicesHeader.setBounds(0, 0, a, 22);
    for (size_t i = 0; i < deviceToggles.size(); ++i)
        deviceToggles[i]->setBounds(18, 33 + rowPitch * (int) i, juce::jmax(0, a - 126), 30);
    deviceMessageLabel.setBounds(18, 33, juce::jmax(0, a - 36), 30);
    rescanButton.setBounds(a - 102, 30, 84, 26);
    devicesGroup = {0, 24, a, D - 24};

    programChangeHeader.setBounds(0, D + 18, a, 22);
    pcSelectsPresetToggle.setBounds(18, D + 51, juce::jmax(0, a - 36), 30);
    pcOffsetBox.setBounds(38, D + 89, 220, 30);
    programChangeGroup = {0, D + 42, a, 86};

    commandsHeader.setBounds(0, D + 146, a, 22);
    // From the right: "Clear" (66, 18 from the edge), 6, "Learn" (86), 10, the name (150), status between.
    const int clearW = juce::jmax(0, juce::jmin(66, a - 18));
    // Worked from the right, so that Learn and Clear keep their widths longest. At a = 560, Clear
    // starts at 476 and Learn at 384, the name takes 150 and the status 206 from x 168. In less
    // room the status shrinks first, then the name, Learn and Clear; the limits stop a width going
    // negative.
    const int clearX = a - 18 - clearW;
    const int learnW = juce::jmax(0, juce::jmin(86, clearX - 6));
    const int learnX = clearX - 6 - learnW;
    const int nameW = juce::jmax(0, juce::jmin(150, learnX - 10 - 18));
    const int statusX = 18 + nameW;
    const int commandCount = (int) commandRows.size();
    for (size_t r = 0; r < commandRows.size(); ++r)
    {
        const int y = D + 179 + rowPitch * (int) r;
        auto& row = *commandRows[r];
        row.nameLabel.setBounds(18, y, nameW, 30);
        row.statusLabel.setBounds(statusX, y, juce::jmax(0, learnX - 10 - statusX), 30);
        row.learnButton.setBounds(learnX, y, learnW, 30);
        row.clearButton.setBounds(clearX, y, clearW, 30);
    }
    resetButton.setBounds(18, D + 183 + rowPitch * commandCount, 200, 30);
    commandsGroup = {0, D + 170, a, rowPitch * commandCount + 52};
    lastMessageLabel.setBounds(0, D + 240 + rowPitch * commandCount, a, 30);

    // The last label ends here: with no devices and 23 commands, 72 + 270 + 34 * 23 = 1124.
    preferredHeight = D + 270 + rowPitch * commandCount;
    // setSize runs resized again; preferredHeight does not depend on the current height, so the
    // second pass finds them equal and stops.
    if (getHeight() != preferredHeight)
        setSize(a, preferredHeight);
}

void MidiSettingsOverlay::Content::paint(juce::Graphics& g)
{
    for (const auto& group : {devicesGroup, programChangeGroup, commandsGroup})
    {
        if (group.getHeight() <= 0)
            continue;
        g.setColour(juce::Colour(groupFill));
        g.fillRoundedRectangle(group.toFloat(), 8.0f);
        g.setColour(juce::Colour(outline));
        g.drawRoundedRectangle(group.toFloat().reduced(0.5f), 8.0f, 1.0f);
    }
}

//==============================================================================
MidiSettingsOverlay::MidiSettingsOverlay() : MidiSettingsOverlay(MidiBindings::instance()) {}

MidiSettingsOverlay::MidiSettingsOverlay(MidiBindings& bindings)
{
    content = std::make_unique<Content>(bindings);
    // The false leaves ownership with the content pointer; the viewport must not delete it.
    viewport.setViewedComponent(content.get(), false);
    viewport.setScrollBarsShown(true, false);
    addAndMakeVisible(viewport);

    doneButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0xff3a4250));
    doneButton.setColour(juce::TextButton::textColourOffId, juce::Colours::white);
    doneButton.setColour(juce::TextButton::textColourOnId, juce::Colours::white);
    doneButton.setWantsKeyboardFocus(false);
    doneButton.onClick = [this]
    {
        if (onDone)
            onDone();
    };
    addAndMakeVisible(doneButton);

    setInterceptsMouseClicks(true, true);
    setWantsKeyboardFocus(true);
}

MidiSettingsOverlay::~MidiSettingsOverlay()
{
    // Detached while both still exist, so the viewport holds no pointer to content as the members
    // go.
    viewport.setViewedComponent(nullptr, false);
}

void MidiSettingsOverlay::setMidiManager(StandaloneMidiManager* manager)
{
    content->setMidiManager(manager);
}

void MidiSettingsOverlay::refresh()
{
    content->rebuild();
    resized();
}

bool MidiSettingsOverlay::handleLearnMessage(const juce::MidiMessage& message)
{
    return content->handleLearnMessage(message);
}

void MidiSettingsOverlay::setLastMessageText(const juce::String& text)
{
    content->setLastMessageText(text);
}

// At most 620 x 560, with 20 px left on each side in a smaller window: 500 x 400 gives 460 x 360.
// The inner jmin caps the size and jmax stops a tiny overlay from producing negative sizes.
juce::Rectangle<int> MidiSettingsOverlay::getCardBounds() const
{
    const int w = juce::jmax(0, juce::jmin(getWidth(), 660) - 40);
    const int h = juce::jmax(0, juce::jmin(getHeight(), 600) - 40);
    return juce::Rectangle<int>(w, h).withCentre(getLocalBounds().getCentre());
}

// A full card of 620 x 560 leaves 584 x 524 inside its margin. The title block, the Done strip and
// the gap take 56 + 40 + 6 from the height, so the viewport gets 422 px. The 56 has to stay in
// step with where paint puts the title and subtitle.
void MidiSettingsOverlay::resized()
{
    auto inner = getCardBounds().reduced(18);
    inner.removeFromTop(56);
    auto bottom = inner.removeFromBottom(40);
    doneButton.setBounds(bottom.removeFromRight(110).withSizeKeepingCentre(110, 30));
    inner.removeFromBottom(6);
    viewport.setBounds(inner);
    // The scroll bar's width is set aside whether or not it shows, so the content need not reflow
    // when it appears.
    const int contentWidth = juce::jmax(0, inner.getWidth() - viewport.getScrollBarThickness());
    content->setSize(contentWidth, juce::jmax(content->preferredHeight, inner.getHeight()));
}

void MidiSettingsOverlay::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xb0000000));
    const auto card = getCardBounds();
    g.setColour(juce::Colour(0xff1e2128));
    g.fillRoundedRectangle(card.toFloat(), 12.0f);
    g.setColour(juce::Colour(outline));
    g.drawRoundedRectangle(card.toFloat().reduced(0.5f), 12.0f, 1.0f);

    g.setColour(juce::Colour(primaryText));
    g.setFont(juce::Font(18.0f, juce::Font::bold));
    g.drawFittedText(titleText, card.getX() + 18, card.getY() + 12, card.getWidth() - 36, 24,
                     juce::Justification::centredLeft, 1);
    g.setColour(juce::Colour(secondaryText));
    g.setFont(juce::Font(12.0f));
    g.drawFittedText(subtitleText, card.getX() + 18, card.getY() + 36, card.getWidth() - 36, 18,
                     juce::Justification::centredLeft, 1);
}

// Escape with a modifier held is passed on. Plain Escape counts as handled even when onDone is
// unset, and no member is touched after the callback.
bool MidiSettingsOverlay::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey ||
        key.getModifiers().testFlags(juce::ModifierKeys::allKeyboardModifiers))
        return false;
    if (onDone)
        onDone();
    return true;
}
} // namespace halvek
