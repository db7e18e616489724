/*
 * Effect modules for tests that record how they are called in public fields the test reads
 * directly. The base leaves audio untouched; the derived modules call it from their overrides, so
 * its records stay valid, and add one behaviour each: gain, delay, failure or slow preparation.
 * Apart from the atomics, fields should be read only when no other thread is writing them.
 */
#pragma once

#include "modules/EffectModule.h"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace sorvane::test
{
// A module that implements the interface with nothing behind it; the fakes below override what
// they need.
class FakeModule : public EffectModule
{
public:
    void prepare(int maxBlockSize, double sampleRate) override
    {
        preparedBlock = maxBlockSize;
        preparedRate = sampleRate;
        ++prepareCount;
    }
    // Counts samples per channel, so a stereo block of 512 adds 512, not 1024.
    void process(float**, int, int numSamples) override { processedSamples += numSamples; }
    void releaseResources() override {}
    juce::StringArray getParameterNames() const override { return {}; }
    int getNumParameters() const override { return 0; }
    void setParameter(int, float) override {}
    float getParameter(int) const override { return 0.0f; }
    juce::String getName() const override { return "Fake"; }
    juce::String getModuleId() const override { return "test.fake"; }
    int getModuleType() const override { return -1; }
    void rebuildModelParameters() override {}
    void setTempo(int numerator, int denominator, double bpm) override
    {
        tempoNumerator = numerator;
        tempoDenominator = denominator;
        tempoBpm = bpm;
    }
    const halvek::ZolxFile* getManifest() const override { return nullptr; }
    bool hasDisplayMapping() const override { return false; }
    void setParameterById(const juce::String&, float) override {}
    void warmUp(int) override {}
    void setQualityMode(int) override {}
    bool hasParamModel() const override { return paramModel; }
    int getLoadStatus() const override { return 0; }
    // Reports the rate of the latest prepare, and 0 before the first one.
    double getLoadedSampleRate() const override { return preparedRate; }
    // Ready even before prepare, so readiness says nothing about whether prepare has run;
    // prepareCount does.
    bool isReady() const override { return true; }
    void updateParamModel() override { ++paramModelUpdates; }
    juce::StringArray getParameterIds() const override { return {}; }

    int preparedBlock = 0;
    double preparedRate = 0.0;
    int prepareCount = 0;
    juce::int64 processedSamples = 0;
    int tempoNumerator = 0, tempoDenominator = 0;
    double tempoBpm = 0.0;
    bool paramModel = false;
    // Atomic so that a test can watch the count while another thread makes the updates.
    std::atomic<int> paramModelUpdates { 0 };
};

class GainModule : public FakeModule
{
public:
    explicit GainModule(float g) : gain(g) {}
    void process(float** channels, int numChannels, int numSamples) override
    {
        FakeModule::process(channels, numChannels, numSamples);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                channels[c][i] *= gain;
    }
    float gain;
};

// Delays every channel by a fixed number of samples (state kept per channel).
class DelayModule : public FakeModule
{
public:
    explicit DelayModule(int samples) : delay(samples) {}
    void prepare(int maxBlockSize, double sampleRate) override
    {
        FakeModule::prepare(maxBlockSize, sampleRate);
        // Room for eight channels whatever the caller uses, so process must not be given more, nor
        // run before prepare when the delay is above zero. Preparing again clears the history to
        // silence.
        lines.assign(8, std::vector<float>((size_t) delay, 0.0f));
        positions.assign(8, 0);
    }
    void process(float** channels, int numChannels, int numSamples) override
    {
        FakeModule::process(channels, numChannels, numSamples);
        // With no delay the lines are empty and the modulo below would divide by zero.
        if (delay == 0)
            return;
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
            {
                auto& line = lines[(size_t) c];
                int& p = positions[(size_t) c];
                // The read comes before the write because this position holds the sample from
                // `delay` steps ago. With a delay of 2, the input 5, 6, 7 comes out as 0, 0, 5.
                const float out = line[(size_t) p];
                line[(size_t) p] = channels[c][i];
                p = (p + 1) % delay;
                channels[c][i] = out;
            }
    }
    int delay;
    std::vector<std::vector<float>> lines;
    std::vector<int> positions;
};

class ThrowingModule : public FakeModule
{
public:
    void process(float** channels, int numChannels, int numSamples) override
    {
        // Counted before the throw, so processedSamples includes the calls that fail.
        FakeModule::process(channels, numChannels, numSamples);
        if (throwing.load())
            throw std::runtime_error("module failed");
    }
    // Starts on, so the first process call throws; being atomic, it can be switched while another
    // thread is processing.
    std::atomic<bool> throwing { true };
};

// Takes its time to prepare, as a neural model loading its sessions does.
class SlowPrepareModule : public FakeModule
{
public:
    explicit SlowPrepareModule(int ms) : prepareMs(ms) {}
    void prepare(int maxBlockSize, double sampleRate) override
    {
        // Blocks the calling thread before anything is recorded, so prepareCount rises only once
        // the wait is over.
        std::this_thread::sleep_for(std::chrono::milliseconds(prepareMs));
        FakeModule::prepare(maxBlockSize, sampleRate);
    }
    int prepareMs;
};
} // namespace sorvane::test
