// EqCurveEditor::BandEditPanel: the selected band's values beside its node.

#include "core/EqBankStore.h"
#include "core/ParameterIds.h"
#include "core/TypedNumber.h"
#include "ui/chain/EqCurveEditor.h"

namespace halvek
{
namespace
{
// The leading byte is the alpha: 0xee is about 93 percent, so what lies behind the panel shows
// through faintly.
const juce::Colour panelFill{0xee181818};
const juce::Colour editingOutline{0xff4fa8e0};
// Limits for typed values only. The gain limit matches the -24 .. +24 dB of the plot's y axis.
constexpr float gainLimit = 24.0f;
constexpr float minQ = 0.1f, maxQ = 10.0f;
constexpr int labelX = 40;
// Shared by resized() and paint(), so each caption stays level with its value. Rows are 16 pixels
// apart and 14 high, which leaves 2 between them; the last ends at 73 of the panel's 81.
constexpr int labelRows[] = {27, 43, 59};
constexpr const char* captions[] = {"Freq", "Gain", "Q"};
} // namespace

EqCurveEditor::BandEditPanel::BandEditPanel(EqCurveEditor& editor) : owner(editor)
{
    // This runs resized() at once, which works before the children are added because they are
    // plain members.
    setSize(panelWidth, panelHeight);
    for (auto* label : {&freqLabel, &gainLabel, &qLabel})
        setupLabel(*label);
    // These run when the user enters a text, not when refresh() fills the labels, since it sets
    // them without notification.
    freqLabel.onTextChange = [this] { frequencyEdited(); };
    gainLabel.onTextChange = [this] { gainEdited(); };
    qLabel.onTextChange = [this] { qEdited(); };

    icons.applyToPower(powerButton);
    icons.applyToClose(closeButton);
    for (auto* button : {&powerButton, &closeButton})
    {
        button->setWantsKeyboardFocus(false);
        addAndMakeVisible(*button);
    }
    // The band is read at the click, not captured here, so the same buttons serve whichever band
    // the panel shows.
    powerButton.onClick = [this] { owner.toggleBand(band); };
    closeButton.onClick = [this] { owner.removeBand(band); };
}

void EqCurveEditor::BandEditPanel::setupLabel(juce::Label& label)
{
    label.setFont(juce::Font(10.5f));
    label.setJustificationType(juce::Justification::centredRight);
    // A single click opens the editor, a double-click has no role, and losing the focus enters the
    // typed value instead of discarding it.
    label.setEditable(true, false, false);
    label.setColour(juce::Label::textColourId, juce::Colours::white.withAlpha(0.88f));
    label.setColour(juce::Label::backgroundColourId, juce::Colours::white.withAlpha(0.06f));
    label.setColour(juce::Label::outlineWhenEditingColourId, editingOutline);
    // The two TextEditor colours are meant for the editor that the label opens, which takes over
    // the colours set on the label.
    label.setColour(juce::TextEditor::textColourId, juce::Colours::white);
    label.setColour(juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    addAndMakeVisible(label);
}

void EqCurveEditor::BandEditPanel::setBand(int newBand)
{
    // Typed for a band that has gone meanwhile, the value is dropped.
    if (newBand != band)
        for (auto* label : {&freqLabel, &gainLabel, &qLabel})
            label->hideEditor(!eqBandExists(*owner.store, band));
    // This must follow hideEditor(): a kept value is entered at once through the edited callbacks,
    // which write to the parameter of the current band. A value typed for band 2 while band 4 gets
    // selected therefore still goes to band 2.
    band = newBand;
    setVisible(band >= 0);
    refresh();
}

bool EqCurveEditor::BandEditPanel::isTyping() const
{
    return freqLabel.isBeingEdited() || gainLabel.isBeingEdited() || qLabel.isBeingEdited();
}

void EqCurveEditor::BandEditPanel::refresh()
{
    // Without this, -1 cast to size_t would index far outside the store's bands.
    if (band < 0)
        return;
    const auto& b = owner.store->bands[(size_t) band];
    // Setting a label's text closes its editor: a value being typed is left for the user to finish.
    const std::pair<juce::Label*, juce::String> texts[] = {
        {&freqLabel, eqFrequencyText(b.freq.load(std::memory_order_relaxed))},
        {&gainLabel, eqGainText(b.gainDb.load(std::memory_order_relaxed))},
        {&qLabel, eqQText(b.q.load(std::memory_order_relaxed))},
    };
    for (const auto& [label, text] : texts)
        if (!label->isBeingEdited())
            label->setText(text, juce::dontSendNotification);
    // Set silently, because a notified change would run onClick and toggle the band again.
    powerButton.setToggleState(b.on.load(std::memory_order_relaxed), juce::dontSendNotification);
    // The title and outline are painted by the panel itself, so updating the child components does
    // not refresh them.
    repaint();
}

void EqCurveEditor::BandEditPanel::frequencyEdited()
{
    if (band >= 0)
        owner.writeParameter(eqBandFreqParamId(owner.slot, band), eqFrequencyFromText(freqLabel.getText()));
}

void EqCurveEditor::BandEditPanel::gainEdited()
{
    // A typed 30 is written as 24, and -40 as -24.
    if (band >= 0)
        owner.writeParameter(eqBandGainParamId(owner.slot, band),
                             juce::jlimit(-gainLimit, gainLimit, (float) typedNumber(gainLabel.getText())));
}

void EqCurveEditor::BandEditPanel::qEdited()
{
    // A typed 0 is written as 0.1 and 25 as 10, so no zero or negative Q is written from here.
    if (band >= 0)
        owner.writeParameter(eqBandQParamId(owner.slot, band),
                             juce::jlimit(minQ, maxQ, (float) typedNumber(qLabel.getText())));
}

void EqCurveEditor::BandEditPanel::resized()
{
    const int w = getWidth();
    powerButton.setBounds(3, 3, 20, 20);
    closeButton.setBounds(w - 23, 3, 20, 20);
    juce::Label* labels[] = {&freqLabel, &gainLabel, &qLabel};
    // At the panel's width of 118 the values span x 40 to 110, right of the captions, which end at
    // 38.
    for (int i = 0; i < 3; ++i)
        labels[i]->setBounds(labelX, labelRows[i], w - 48, 14);
}

void EqCurveEditor::BandEditPanel::paint(juce::Graphics& g)
{
    if (band < 0)
        return;
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto colour = eqBandColour(band);
    g.setColour(panelFill);
    g.fillRoundedRectangle(0.0f, 0.0f, w - 1.0f, h - 1.0f, 4.0f);
    g.setColour(colour.withAlpha(0.9f));
    g.drawRoundedRectangle(0.5f, 0.5f, w - 1.0f, h - 1.0f, 4.0f, 1.2f);

    g.setColour(colour);
    g.setFont(juce::Font(10.5f, juce::Font::bold));
    // Bands count from 0 in the code and from 1 on screen, the same number paintNodes() puts on
    // the node.
    const auto title = juce::String(band + 1) + "  " + eqBandTypeNames()[eqBandTypeIndex(*owner.store, band)];
    // The title spans x 26 to 92 of 118, between the power button ending at 23 and the close
    // button starting at 95; a longer name is cut with an ellipsis.
    g.drawText(title, juce::Rectangle<float>(26.0f, 6.0f, w - 52.0f, 14.0f), juce::Justification::centred, true);

    g.setColour(juce::Colours::white.withAlpha(0.5f));
    g.setFont(juce::Font(9.5f));
    for (int i = 0; i < 3; ++i)
        g.drawText(captions[i], juce::Rectangle<float>(8.0f, (float) labelRows[i], 30.0f, 14.0f),
                   juce::Justification::centredLeft, false);
}
} // namespace halvek
