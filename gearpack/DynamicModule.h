#pragma once

#include "gearpack/OnnxModel.h"
#include "gearpack/ZolxFile.h"
#include "modules/EffectModule.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace halvek
{
// The module that plays one gear package: an effect model (and, when the package has one, a param
// model) per quality, run through ONNX Runtime.
//
// Threads: process() runs on the audio thread and takes no lock. prepare(), setQualityMode(),
// warmUp() and releaseResources() run on background threads and never while process() runs on the
// same module (the processor and the cab blend see to that). updateParamModel() runs on the
// parameter-model thread while process() may run. Parameter setters may run on any thread, the
// host's audio thread included: they only store atomics and raise `paramsDirty`.
class DynamicModule : public EffectModule
{
public:
    struct CompMeterConstants
    {
        float scale;
        float threshold;
        float tau;
    };

    DynamicModule(const ZolxFile& manifest, const juce::MemoryBlock& effectLite, const juce::MemoryBlock& effectPro,
                  const juce::MemoryBlock& paramLite, const juce::MemoryBlock& paramPro, bool createSessions);
    ~DynamicModule() override;

    DynamicModule(const DynamicModule&) = delete;
    DynamicModule& operator=(const DynamicModule&) = delete;

    void prepare(int maxBlockSize, double sampleRate) override;
    void process(float** channels, int numChannels, int numSamples) override;
    void releaseResources() override;
    juce::StringArray getParameterNames() const override;
    int getNumParameters() const override;
    void setParameter(int index, float value) override;
    float getParameter(int index) const override;
    juce::String getName() const override;
    juce::String getModuleId() const override;
    int getModuleType() const override;
    void rebuildModelParameters() override;
    const ZolxFile* getManifest() const override;
    bool hasDisplayMapping() const override;
    void setParameterById(const juce::String& fullId, float value) override;
    void warmUp(int maxBlocks) override;
    void setQualityMode(int mode) override;
    bool hasParamModel() const override;
    int getLoadStatus() const override;
    double getLoadedSampleRate() const override;
    bool isReady() const override;
    // The models run on channel 0, which is copied to the others.
    bool keepsMono() const override { return true; }
    void updateParamModel() override;
    // Fresh states and conditioning, settled on silence again.
    void clearState() override;
    juce::StringArray getParameterIds() const override;

    float gainReductionDb() const;
    bool hasGainReductionMeter() const;
    float getConditioningSum() const;
    int getQualityMode() const { return qualityMode.load(); }
    bool hasSessions() const { return sessionsReady.load(); }

    static const std::map<juce::String, CompMeterConstants>& compMeterTable();

    // The millisecond counter behind the crossfade gap rule and the meter's staleness; tests replace
    // it to step time without sleeping.
    using Clock = juce::uint32 (*)();
    void setClockForTesting(Clock newClock) { clock = newClock; }

private:
    void createSessions(int quality);
    bool reloadForRate(double rate, int warmUpBlocks);
    // How many blocks a warm-up at `rate` may run: the manifest's warm-up seconds. A load (and a
    // clearing, which brings the module back to where a load leaves it) gives a length of none the
    // default 375 blocks; a quality change takes the length as it is, in single precision, so gear
    // without a warm-up length is ready at once after one.
    enum class WarmUpAfter
    {
        load,
        qualityChange
    };
    int warmUpBlocks(double rate, WarmUpAfter after) const noexcept;
    void unloadModels();
    void processWet(float* samples, int numSamples);
    void runInference(float* samples, int numSamples);
    void resetInferenceState();
    void buildModelInput();
    void runParamModel();
    void runParamModelLocked();
    int weightCountFor(int quality) const;
    OnnxModel* effectSession(int quality) const;
    OnnxModel* paramSession(int quality) const;
    void reserveRunBuffers();

    ZolxFile manifest;
    juce::MemoryBlock effectLite, effectPro, paramLite, paramPro;
    std::unique_ptr<OnnxModel> effectSessionLite, effectSessionPro, paramSessionLite, paramSessionPro;

    // Inference state. Written by the audio thread (process) and by warm-up and reset, which never
    // overlap with process on one module.
    std::vector<std::vector<float>> stateTensors;
    std::vector<std::vector<float>> runInputs;  // one per effect-model input, capacity kept across blocks
    std::vector<std::vector<float>> runOutputs; // one per effect-model output

    // Conditioning double buffer: param runs (serialised by paramMutex) write only the buffer that is
    // neither active nor being copied by the audio thread, then publish it through
    // activeConditioning. The audio thread announces the buffer it copies in conditioningReader.
    std::array<std::vector<std::vector<float>>, 2> conditioning;
    std::atomic<int> activeConditioning { 0 };
    std::atomic<int> conditioningReader { -1 };

    std::atomic<bool> ready { false };
    std::atomic<double> loadedSampleRate { 0.0 };
    std::atomic<int> qualityMode { 0 };

    // Values keyed by parameter id; key sets are fixed at construction, values are atomics so any
    // thread may store while others read.
    std::map<juce::String, std::atomic<float>> modelValues;
    std::map<juce::String, std::atomic<float>> logicValues;
    std::unique_ptr<std::atomic<float>[]> knobValues;
    int numKnobs = 0;
    std::vector<float> modelInput; // guarded by paramMutex
    std::vector<std::vector<float>> paramRunInput; // guarded by paramMutex

    // Full ids and value slots resolved at construction, so setters compare and store without
    // building strings (they may run on the audio thread).
    struct IdSlot
    {
        juce::String fullId;
        std::atomic<float>* value;
    };
    std::vector<IdSlot> modelIdSlots, logicIdSlots;
    std::atomic<float>* inputGainValue = nullptr;
    std::atomic<float>* outputGainValue = nullptr;
    std::atomic<float>* phaseValue = nullptr;

    double sampleRate = 96000.0;
    std::atomic<bool> sessionsReady { false };
    std::atomic<bool> paramsDirty { false };
    juce::SpinLock sessionLock;
    std::mutex processLock;
    mutable std::mutex paramMutex; // param runs, modelInput and the conditioning buffers' writers

    const CompMeterConstants* meterConstants = nullptr;
    float meterSmoothed = 1.0f;             // audio thread only
    std::atomic<float> meterValue { 1.0f }; // audio thread writes, message thread reads
    std::atomic<juce::uint32> meterStampMs { 0 };
    float silenceEnvelope = 1.0f;
    std::atomic<bool> restartPending { true };
    int crossfadeLength = 0;
    int crossfadeRemaining = 0;
    juce::uint32 lastProcessMs = 0;
    std::vector<float> dryBuffer;
    int loadedRateHz = 96000;
    std::atomic<int> loadStatus { 0 };
    int maxBlock = 512;
    int processBlockSize = 512;
    Clock clock = &juce::Time::getMillisecondCounter;
};
} // namespace halvek
