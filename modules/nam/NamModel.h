#pragma once

#include <atomic>
#include <vector>

namespace halvek::nam
{
// A loaded capture, ready to run. Everything but process() runs off the audio thread;
// process() takes any n, never allocates and never locks (larger blocks are cut into frames of
// the prepared maximum).
class Model
{
public:
    virtual ~Model() = default;

    void process(const float* in, float* out, int n) noexcept;

    // Sizes every buffer for blocks of up to n samples (at least 1); the state is kept.
    void setMaxBlockSize(int n);
    int getMaxBlockSize() const { return maxFrames; }

    enum class Prewarm
    {
        settled,
        stopped,  // `stop` was raised: the state is not settled
        notFinite // the capture gave out a NaN or an infinity
    };

    // Clears the state to the capture's start state, then settles it by feeding zeros. `stop`, when
    // given, is looked at between frames (a large capture's prewarm takes seconds, and teardown
    // must not wait for it); what comes out is checked, so that a capture whose weights overflow is
    // known before it plays.
    Prewarm resetAndPrewarm(const std::atomic<bool>* stop = nullptr);

    // How many zeros settle the state after a reset.
    virtual int prewarmSamples() const = 0;

    double getSampleRate() const { return sampleRate; }
    void setSampleRate(double rate) { sampleRate = rate; }
    // −18 − loudness, 0 when the file gives no loudness.
    float getRecommendedOutputDb() const { return hasLoudness ? -18.0f - loudness : 0.0f; }
    bool hasRecommendedOutput() const { return hasLoudness; }
    void setLoudness(bool present, float value)
    {
        hasLoudness = present;
        loudness = value;
    }

protected:
    virtual void resizeFrames(int maxFrames) = 0;
    virtual void resetState() = 0;
    // n is at most the prepared maximum.
    virtual void processFrames(const float* in, float* out, int n) noexcept = 0;

private:
    int maxFrames = 0;
    double sampleRate = 48000.0;
    bool hasLoudness = false;
    float loudness = 0.0f;
    std::vector<float> zeros, sink;
};
} // namespace halvek::nam
