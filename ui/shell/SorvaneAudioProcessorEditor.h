#pragma once

#include "ui/shell/ThemeScope.h"

#include <juce_audio_processors/juce_audio_processors.h>

class SorvaneAudioProcessor;

// The plug-in's window.
class SorvaneAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit SorvaneAudioProcessorEditor(SorvaneAudioProcessor& p);
    ~SorvaneAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;

private:
    // First member: the theme outlives every child component of the window.
    sorvane::theme::ThemeScope theme{*this};
    SorvaneAudioProcessor& processor;
};
