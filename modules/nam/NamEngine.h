#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace halvek::nam
{
class Model;
}

// Registers, once per process and thread-safely, the engine's "WaveNet", "LSTM" and
// "SlimmableContainer" readers, each only when no reader of that name is registered yet.
void registerNamParsers();

// The one door to the capture engine for the NAM player: owns at most one loaded capture.
// load(), setMaxBlockSize() and resetAndPrewarm() run off the audio thread; process() runs on it
// and never allocates or locks. Without a capture every operation does nothing or returns 0/false.
class NamEngine
{
public:
    // What a model is loaded with; kept unchanged for as long as the model lives. The engine never
    // adapts a capture to another rate: it reports the capture's own rate and the player resamples.
    struct LoadSettings
    {
        bool fastMath = true;   // the NAM ecosystem's convention for playing captures
        int maxBlockSize = 128; // every new model starts sized for this
        double slimmableSize = 1.0;
        bool prewarm = true;
    };

    NamEngine();
    ~NamEngine();

    // Replaces the current capture. Any failure writes "[NAM] load FAILED for '<path>': <reason>"
    // to standard error and leaves the engine without a capture.
    bool load(const std::string& path);
    // `stop` is looked at during the prewarm: raised, the load stops early and fails (null: never).
    bool load(const std::string& path, const LoadSettings& settings, const std::atomic<bool>* stop = nullptr);
    bool isLoaded() const;

    void setMaxBlockSize(int n);
    void process(const float* in, float* out, int n) noexcept;
    // True when the state settled with finite output; false without a capture, when `stop` was
    // raised or when the capture gave out a NaN or an infinity.
    bool resetAndPrewarm(const std::atomic<bool>* stop = nullptr);

    double getSampleRate() const;
    float getRecommendedOutputDb() const;
    // Whether the capture gives its loudness, so that the recommendation above is its own.
    bool hasRecommendedOutput() const;
    const LoadSettings& getLoadSettings() const { return settings; }

private:
    LoadSettings settings;
    std::unique_ptr<halvek::nam::Model> model;
};
