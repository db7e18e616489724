#include "ui/shell/SorvaneAudioProcessorEditor.h"

#include "core/SorvaneAudioProcessor.h"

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
