#include "ui/shell/SorvaneAudioProcessorEditor.h"

#include "core/SorvaneAudioProcessor.h"
#include "ui/shell/SorvaneModal.h"

SorvaneAudioProcessorEditor::SorvaneAudioProcessorEditor(SorvaneAudioProcessor& p)
    : juce::AudioProcessorEditor(p), processor(p)
{
    setSize(1200, 760);
}

SorvaneAudioProcessorEditor::~SorvaneAudioProcessorEditor()
{
    // Only this window's own tuner goes: another window of the processor may still show its own.
    processor.tunerUsers.release(this);
    processor.onUnsupportedSampleRate = nullptr;
    processor.onResamplingActive = nullptr;
    processor.onRebufferingActive = nullptr;
    processor.onSlotModuleLoaded = nullptr;
    processor.onAbReset = nullptr;
}

void SorvaneAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff16181d));
    g.setColour(juce::Colours::white);
    g.setFont(juce::Font(32.0f, juce::Font::bold));
    g.drawText("Sorvane", getLocalBounds(), juce::Justification::centred);
}

bool SorvaneAudioProcessorEditor::keyPressed(const juce::KeyPress& key)
{
    // A card open in the window owns the keyboard, also when the focus has come back to the
    // editor: no shortcut may act behind it (Return must not switch a slot behind "Delete preset?").
    if (halvek::SorvaneModal::routeKeyToOpenCard(this, key))
        return true;
    return false;
}
