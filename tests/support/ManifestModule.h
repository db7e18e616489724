/*
 * Acts as a piece of gear described by a manifest built in code, so that no gear file has to be
 * loaded. The engine drives it through the EffectModule overrides, and the test reads back what
 * arrived through takeSets(), lastSet() and preparedWith(). The two growing records share
 * callsLock, while single values that both sides touch are atomics. Parameters exist in the
 * manifest alone: the count and the lists of names and ids report none.
 */
#pragma once

#include "gearpack/ZolxFile.h"
#include "modules/EffectModule.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace sorvane::test
{
// Gear with a hand-made manifest that records what it is told. Gain is applied in process() so
// that level measurements can see it. Thread-safe enough for the engine's threads to poke at it.
class ManifestModule : public EffectModule
{
public:
    // A negative rate, the default, keeps prepare() from touching loadedSampleRate. Constructed
    // with 44100, the module reports 48000 after prepare(256, 48000); constructed with -1, it
    // still reports -1.
    explicit ManifestModule(halvek::ZolxFile m, double loadedRate = -1.0)
        : manifest(std::move(m)), loadedSampleRate(loadedRate)
    {
    }

    void prepare(int maxBlockSize, double sampleRate) override
    {
        // Lets a test look at the processor while a job is still preparing this instance.
        while (holdPrepare.load())
            std::this_thread::yield();
        // Taken after the wait, so that a held prepare() does not block the threads that set
        // parameters or read the records. The call is recorded once the hold ends, not when it
        // begins.
        const std::lock_guard lock(callsLock);
        prepares.emplace_back(maxBlockSize, sampleRate);
        if (loadedSampleRate >= 0.0)
            loadedSampleRate = sampleRate;
    }
    void process(float** channels, int numChannels, int numSamples) override
    {
        // The gain is read for each sample, so a change from another thread can take effect within
        // a block.
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                channels[c][i] *= gain.load();
    }
    void releaseResources() override {}
    juce::StringArray getParameterNames() const override { return {}; }
    int getNumParameters() const override { return 0; }
    void setParameter(int, float) override {}
    float getParameter(int) const override { return 0.0f; }
    juce::String getName() const override { return manifest.name; }
    juce::String getModuleId() const override { return manifest.id; }
    int getModuleType() const override { return moduleTypeFromString(manifest.type); }
    void rebuildModelParameters() override {}
    const halvek::ZolxFile* getManifest() const override { return &manifest; }
    bool hasDisplayMapping() const override { return false; }
    void setParameterById(const juce::String& fullId, float value) override
    {
        const std::lock_guard lock(callsLock);
        // Values are appended unchecked, with repeats kept in order of arrival; an id the manifest
        // lacks is recorded too.
        sets.emplace_back(fullId, value);
    }
    void warmUp(int) override {}
    void setQualityMode(int mode) override { quality = mode; }
    bool hasParamModel() const override { return false; }
    int getLoadStatus() const override { return 0; }
    double getLoadedSampleRate() const override { return loadedSampleRate; }
    bool isReady() const override { return true; }
    void updateParamModel() override {}
    juce::StringArray getParameterIds() const override { return {}; }

    std::vector<std::pair<juce::String, float>> takeSets()
    {
        const std::lock_guard lock(callsLock);
        // Leaves the record empty, so the next call returns just what came since, and lastSet() no
        // longer finds the values taken here.
        return std::exchange(sets, {});
    }
    // The last value sent under a full id, or `fallback` when none was.
    float lastSet(const juce::String& fullId, float fallback = -1.0f)
    {
        const std::lock_guard lock(callsLock);
        // Searched from the newest entry back: after a=0.2, b=0.7, a=0.4, asking for a gives 0.4.
        for (auto it = sets.rbegin(); it != sets.rend(); ++it)
            if (it->first == fullId)
                return it->second;
        return fallback;
    }
    std::vector<std::pair<int, double>> preparedWith()
    {
        const std::lock_guard lock(callsLock);
        return prepares;
    }

    halvek::ZolxFile manifest;
    std::atomic<double> loadedSampleRate;
    // Stays -1 until setQualityMode() is first called.
    std::atomic<int> quality{-1};
    // prepare() spins on this without a timeout, so a test that sets it must clear it before it
    // waits for the job to end.
    std::atomic<bool> holdPrepare{false};
    std::atomic<float> gain{1.0f};

private:
    std::mutex callsLock;
    std::vector<std::pair<juce::String, float>> sets;
    std::vector<std::pair<int, double>> prepares;
};

inline halvek::ZolxFile::Parameter fakeParameter(const juce::String& id, const juce::String& type,
                                                 float defaultValue = 0.5f, int options = 0)
{
    halvek::ZolxFile::Parameter p;
    p.id = id;
    p.name = id.toUpperCase();
    p.type = type;
    p.default_value = defaultValue;
    // With options = 3 the choices are o0, o1 and o2; with 0 the list stays empty.
    for (int i = 0; i < options; ++i)
        p.options.add("o" + juce::String(i));
    return p;
}

inline halvek::ZolxFile fakeManifest(const juce::String& id, const juce::String& name, const juce::String& type = "amp")
{
    halvek::ZolxFile m;
    m.id = id;
    m.name = name;
    m.type = type;
    return m;
}
} // namespace sorvane::test
