/*
 * Builds the metronome's controls and forwards what the user does with them to the owner's
 * callbacks. State comes in through setState, which notifies nobody, and goes out through the
 * controls' handlers, so filling the panel cannot echo back to the owner. Showing the panel
 * registers it as a mouse listener on its top-level component, and hiding or destroying it removes
 * it again. A press outside and the Escape key both end in onDismiss; the panel does not hide
 * itself.
 */
#include "ui/shell/MetronomePanel.h"

#include "ui/shell/OverlayHost.h"

namespace halvek
{
namespace
{
struct Signature
{
    int id, beats, unit;
};
// The ids are the combo box's item ids. They start at 1 because JUCE uses 0 for "nothing
// selected", and fallbackSignatureId must be one of them.
constexpr Signature signatures[] = {{1, 2, 4}, {2, 3, 4}, {3, 4, 4}, {4, 5, 4}, {5, 6, 8}, {6, 7, 8}};
constexpr int fallbackSignatureId = 3;

const juce::Colour buttonColour{0xff2a2e34};
const juce::Colour accent{0xff4dd0e1};
const juce::Colour controlText{0xffcfd3d8};
const juce::Colour labelText{0xff8a9098};
const juce::Colour boxBackground{0xff26292e};
const juce::Colour outline{0xff3a3f47};
const juce::Colour sliderBackground{0xff30343a};
const juce::Colour shadowFill{0xb0000000};
const juce::Colour cardFill{0xff1d1f22};
constexpr float cornerSize = 8.0f;
constexpr int margin = 10;
} // namespace

MetronomePanel::MetronomePanel()
{
    markAsPopup(*this);
    startButton.setClickingTogglesState(true);
    startButton.setColour(juce::TextButton::buttonColourId, buttonColour);
    startButton.setColour(juce::TextButton::buttonOnColourId, accent.withAlpha(0.85f));
    startButton.setColour(juce::TextButton::textColourOffId, controlText);
    startButton.setColour(juce::TextButton::textColourOnId, juce::Colours::black);
    startButton.onClick = [this]
    {
        // The button has already toggled when onClick runs, so this is the new state.
        const bool on = startButton.getToggleState();
        startButton.setButtonText(on ? "Stop" : "Start");
        if (onRunningChanged)
            onRunningChanged(on);
    };
    addAndMakeVisible(startButton);

    for (auto* label : {&beatLabel, &volLabel})
    {
        label->setFont(juce::Font(12.0f));
        label->setColour(juce::Label::textColourId, labelText);
        addAndMakeVisible(*label);
    }

    for (const auto& s : signatures)
        signatureBox.addItem(juce::String(s.beats) + "/" + juce::String(s.unit), s.id);
    signatureBox.setSelectedId(fallbackSignatureId, juce::dontSendNotification);
    signatureBox.setColour(juce::ComboBox::backgroundColourId, boxBackground);
    signatureBox.setColour(juce::ComboBox::textColourId, controlText);
    signatureBox.setColour(juce::ComboBox::outlineColourId, outline);
    signatureBox.onChange = [this]
    {
        const int id = signatureBox.getSelectedId();
        // The id is looked up in the table to get the numbers back: id 5 reports 6 and 8. An id
        // the table does not hold reports nothing.
        for (const auto& s : signatures)
            if (s.id == id && onTimeSignatureChanged)
                onTimeSignatureChanged(s.beats, s.unit);
    };
    addAndMakeVisible(signatureBox);

    volumeSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    volumeSlider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    volumeSlider.setRange(0.0, 1.0, 0.01);
    volumeSlider.setColour(juce::Slider::trackColourId, accent.withAlpha(0.7f));
    volumeSlider.setColour(juce::Slider::backgroundColourId, sliderBackground);
    volumeSlider.setColour(juce::Slider::thumbColourId, controlText);
    volumeSlider.onValueChange = [this]
    {
        if (onVolumeChanged)
            onVolumeChanged((float) volumeSlider.getValue());
    };
    addAndMakeVisible(volumeSlider);
}

MetronomePanel::~MetronomePanel()
{
    // The window would otherwise keep a pointer to a destroyed listener if the panel goes while it
    // is still visible.
    stopListening();
}

// Takes the first table row that matches: 6/8 gives 5, while 3/8 matches no row and gives 3.
int MetronomePanel::signatureIdFor(int beats, int unit) noexcept
{
    for (const auto& s : signatures)
        if (s.beats == beats && (s.unit == unit || beats == 4))
            return s.id;
    return fallbackSignatureId;
}

void MetronomePanel::setState(bool running, int beats, int unit, bool signatureEditable, float volume)
{
    startButton.setToggleState(running, juce::dontSendNotification);
    // The silent toggle above does not run onClick, so the caption has to be set here as well.
    startButton.setButtonText(running ? "Stop" : "Start");
    signatureBox.setSelectedId(signatureIdFor(beats, unit), juce::dontSendNotification);
    // When the signature cannot be edited here, the box still shows it but is disabled, and the
    // label says that the host sets it.
    signatureBox.setEnabled(signatureEditable);
    beatLabel.setText(signatureEditable ? "Beat" : "Beat (host)", juce::dontSendNotification);
    volumeSlider.setValue(volume, juce::dontSendNotification);
}

void MetronomePanel::resized()
{
    auto area = getLocalBounds().reduced(margin);
    // The rows are cut from the top in turn. With both margins they need 10 + 28 + 10 + 26 + 8 +
    // 26 + 10 = 118 pixels of height; in a panel lower than 48 the button shrinks first.
    startButton.setBounds(area.removeFromTop(juce::jmin(getHeight() - 2 * margin, 28)));
    area.removeFromTop(10);
    auto beatRow = area.removeFromTop(26);
    beatLabel.setBounds(beatRow.removeFromLeft(64));
    signatureBox.setBounds(beatRow);
    area.removeFromTop(8);
    auto volumeRow = area.removeFromTop(26);
    volLabel.setBounds(volumeRow.removeFromLeft(40));
    volumeSlider.setBounds(volumeRow);
}

void MetronomePanel::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour(shadowFill);
    g.fillRoundedRectangle(bounds, cornerSize);
    // Half a pixel in, the one-pixel outline, which is drawn centred on its path, fills the
    // outermost pixel row instead of being half cut off.
    const auto card = bounds.reduced(0.5f);
    g.setColour(cardFill);
    g.fillRoundedRectangle(card, cornerSize);
    g.setColour(outline);
    g.drawRoundedRectangle(card, cornerSize, 1.0f);
}

void MetronomePanel::visibilityChanged()
{
    if (!isVisible())
    {
        stopListening();
        return;
    }

    // Registered after the current event, so the click that opened the panel does not close it.
    listenTarget = getTopLevelComponent();
    // The panel may be deleted or hidden again before the posted call runs, so the call holds it
    // weakly and checks that it is still visible.
    juce::WeakReference<MetronomePanel> self(this);
    juce::MessageManager::callAsync(
        [self]
        {
            if (auto* panel = self.get(); panel != nullptr && panel->isVisible())
                if (auto* target = panel->listenTarget.get())
                {
                    // True also delivers the presses made on nested children of the window,
                    // including the panel's own controls; mouseDown sorts those out.
                    target->addMouseListener(panel, true);
                    panel->watching = true;
                }
        });
}

void MetronomePanel::stopListening()
{
    // The reference is weak because the window may be gone first. Removing a listener that was not
    // yet added does nothing, so this also works before the posted registration has run.
    if (auto* target = listenTarget.get())
        target->removeMouseListener(this);
    listenTarget = nullptr;
    watching = false;
}

void MetronomePanel::mouseDown(const juce::MouseEvent& e)
{
    // For a press heard through the window, eventComponent is the component that was pressed, not
    // the window. isParentOf looks at any depth, so a press on a control inside the panel does not
    // dismiss it.
    auto* pressed = e.eventComponent;
    if (pressed == this || isParentOf(pressed))
        return;
    // Posted, so the owner hides or deletes the panel after this press has been delivered, not
    // while the listeners are still being called. The weak reference covers a panel deleted in
    // between.
    juce::WeakReference<MetronomePanel> self(this);
    juce::MessageManager::callAsync(
        [self]
        {
            if (auto* panel = self.get(); panel != nullptr && panel->onDismiss)
                panel->onDismiss();
        });
}

bool MetronomePanel::keyPressed(const juce::KeyPress& key)
{
    if (!key.isKeyCode(juce::KeyPress::escapeKey))
        return false;
    // Called directly here, so nothing after it may touch a member: the owner could delete the
    // panel in the callback.
    if (onDismiss)
        onDismiss();
    return true;
}
} // namespace halvek
