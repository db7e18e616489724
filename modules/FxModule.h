#pragma once

#include "gearpack/ZolxFile.h"
#include "modules/EffectModule.h"

#include <atomic>
#include <memory>
#include <vector>

// One declared parameter of a built-in module.
struct FxParamSpec
{
    juce::String id;    // the part after the module id and "_" in a full parameter id
    juce::String label; // display name
    juce::String kind;  // "knob", "switch" or "button"; anything else is a knob
    float min = 0.0f;
    float max = 1.0f;
    float defaultValue = 0.0f; // plain; a switch 0 or 1, a button its choice index
    juce::String unit;
    float skew = 1.0f; // exponent of the knob mapping
    juce::String hint; // "rt60", "abratio" or empty
    juce::StringArray choices;
};

namespace halvek
{
// DSP kernel of a built-in effect. prepare() and reset() run off the audio thread with no block in
// flight; process() runs on the audio thread and may receive the same buffer as left and right.
class FxBase
{
public:
    virtual ~FxBase() = default;
    virtual void prepare(int maxBlockSize, double sampleRate) = 0;
    virtual void process(float* left, float* right, int numSamples) = 0;
    virtual void reset() = 0;
    virtual int getLatencySamples() const { return 0; }
    virtual const char* getName() const = 0;
};

// Base of all built-in gear: turns a list of parameter specs into normalised parameters, setting by
// index and by full id, input and output gains and a derived manifest. The setters run on whatever
// thread changes a parameter and write only relaxed atomics (values, gains) and the kernel's own
// atomic parameter fields (through applyParam), so process() on the audio thread never waits.
class FxModule : public EffectModule
{
public:
    FxModule(juce::String moduleId, juce::String displayName, juce::String categoryWord, int typeCode,
             std::vector<FxParamSpec> parameterSpecs);
    ~FxModule() override = default;

    void prepare(int maxBlockSize, double sampleRate) override;
    void process(float** channels, int numChannels, int numSamples) override;
    void releaseResources() override {}
    juce::StringArray getParameterNames() const override;
    int getNumParameters() const override;
    void setParameter(int index, float value) override;
    float getParameter(int index) const override;
    juce::String getName() const override { return name; }
    juce::String getModuleId() const override { return id; }
    int getModuleType() const override { return type; }
    void rebuildModelParameters() override {}
    const halvek::ZolxFile* getManifest() const override { return &manifest; }
    bool hasDisplayMapping() const override { return true; }
    void setParameterById(const juce::String& fullId, float value) override;
    void warmUp(int) override {}
    void setQualityMode(int) override {}
    bool hasParamModel() const override { return false; }
    int getLoadStatus() const override { return 0; }
    double getLoadedSampleRate() const override { return -1.0; }
    bool isReady() const override { return true; }
    void updateParamModel() override {}
    juce::StringArray getParameterIds() const override { return {}; }
    void clearState() override { resetFx(); }

    virtual void prepareFx(int maxBlockSize, double sampleRate) = 0;
    virtual void processFx(float* left, float* right, int numSamples) = 0;
    virtual void resetFx() = 0;
    virtual void applyParam(const FxParamSpec& spec, float plainValue) = 0;

    // The normalised default of a spec (initial values and manifest defaults).
    static float normalisedDefault(const FxParamSpec& spec);
    // The plain value a stored normalised value applies.
    static float denormalise(const FxParamSpec& spec, float normalised);
    // Input and output gain law: 0 is silence, else -20 dB .. +20 dB over 0..1 (0 dB at 0.5).
    static float gainFromValue(float value);
    static juce::String displayFormatForUnit(const juce::String& unit);

    double getSampleRate() const { return sampleRate.load(std::memory_order_relaxed); }
    float getInputGain() const { return inputGain.load(std::memory_order_relaxed); }
    float getOutputGain() const { return outputGain.load(std::memory_order_relaxed); }

protected:
    const std::vector<FxParamSpec>& getSpecs() const { return specs; }

private:
    void applyIndex(int index);

    const juce::String id;
    const juce::String name;
    const juce::String category;
    const int type;
    const std::vector<FxParamSpec> specs;
    std::unique_ptr<std::atomic<float>[]> values; // one per spec, normalised 0..1
    halvek::ZolxFile manifest;
    std::atomic<double> sampleRate { 96000.0 };
    std::atomic<float> inputGain { 1.0f };
    std::atomic<float> outputGain { 1.0f };
};
} // namespace halvek
