#pragma once

#include <juce_core/juce_core.h>

namespace halvek
{
class ZolxFile;
}

// Gear category and type code; also carried as a plain int (-1: none).
enum class Category : int
{
    Booster = 0,
    Amp = 1,
    Comp = 2,
    Cab = 3,
    Reverb = 4,
    Delay = 5,
    Modulation = 6,
    Gate = 7,
    Eq = 8,
    Nam = 9,
    Ir = 10
};

// Exact, case-sensitive: "amp" is 1, "Amp" is -1; every modulation word maps to 6.
int moduleTypeFromString(const juce::String& typeWord);

// Every piece of gear that can sit in a slot. process() and setTempo() run on the audio thread;
// prepare(), setQualityMode() and updateParamModel() never do.
class EffectModule
{
public:
    enum class LoadStatus : int
    {
        Ok = 0,
        NoModelForRate = 1,
        NoModelForQuality = 2
    };

    virtual ~EffectModule() = default;

    virtual void prepare(int maxBlockSize, double sampleRate) = 0;
    virtual void process(float** channels, int numChannels, int numSamples) = 0;
    virtual void releaseResources() = 0;
    virtual juce::StringArray getParameterNames() const = 0;
    virtual int getNumParameters() const = 0;
    virtual void setParameter(int index, float value) = 0;
    virtual float getParameter(int index) const = 0;
    virtual juce::String getName() const = 0;
    virtual juce::String getModuleId() const = 0;
    virtual int getModuleType() const = 0;
    virtual void rebuildModelParameters() = 0;
    virtual void setTempo(int numerator, int denominator, double bpm);
    virtual const halvek::ZolxFile* getManifest() const = 0;
    virtual bool hasDisplayMapping() const = 0;
    virtual void setParameterById(const juce::String& fullId, float value) = 0;
    virtual void warmUp(int maxBlocks) = 0;
    virtual void setQualityMode(int mode) = 0;
    virtual bool hasParamModel() const = 0;
    virtual int getLoadStatus() const = 0;
    virtual double getLoadedSampleRate() const = 0;
    virtual bool isReady() const = 0;
    virtual void updateParamModel() = 0;
    virtual juce::StringArray getParameterIds() const = 0;
    // True when equal input channels always come out equal. The chain then runs the module on one
    // channel while its input is mono; a module with state per side must make its other sides
    // continue as the first when it is next given them.
    virtual bool keepsMono() const { return false; }
    virtual juce::String getInfoText() const;
    // How long the output goes on after the input falls silent, at the current settings, until it
    // is 120 dB below what went in. Called on the audio thread once per block and by background
    // jobs while no block runs: it reads settings only, without locking or allocating.
    virtual double getTailSeconds() const;
    virtual juce::String getInfoTextDefault() const;
    // Off the audio thread while no block runs the module: back to the state its preparation left
    // (a slot whose output went out of range has its gear cleared so). Nothing for stateless gear.
    virtual void clearState() {}
};
