#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <vector>

// One instance of a VST3 plug-in loaded from its bundle through JUCE's hosting, as a real host sees
// it. The host lists every parameter the plug-in's edit controller exposes, including the ones JUCE's
// VST3 wrapper adds (the bypass switch and the emulated MIDI controllers); `parameters` holds only the
// plug-in's own ones, in the plug-in's order. Message thread only.
class PluginProbe
{
public:
    struct Parameter
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        // The plug-in's own string id where the state chunk names it, otherwise the VST3 id in decimal.
        juce::String id;
        juce::uint32 vstId = 0;
    };

    ~PluginProbe();

    // Loads the first plug-in class of the bundle and prepares it for the given rate and block size;
    // returns nullptr with `error` filled when the bundle holds none or it fails to instantiate.
    static std::unique_ptr<PluginProbe> load(const juce::File& bundle, double sampleRate, int blockSize,
                                             juce::String& error);

    juce::AudioPluginInstance& getInstance() { return *instance; }
    const std::vector<Parameter>& getParameters() const { return parameters; }

    // Finds one of the plug-in's own parameters by its string id or its VST3 id.
    const Parameter* findParameter(const juce::String& idOrVstId) const;

    // The host's state chunk of the instance (what a host stores in its project).
    juce::MemoryBlock getState();
    void setState(const juce::MemoryBlock& state);

    // True for the parameters JUCE's VST3 wrapper adds to every plug-in it wraps.
    static bool isWrapperParameter(const juce::AudioPluginInstance& plugin, juce::AudioProcessorParameter& p);

private:
    explicit PluginProbe(std::unique_ptr<juce::AudioPluginInstance> loaded);
    void collectParameters();

    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::vector<Parameter> parameters;
};
