#pragma once

#include "modules/FxModule.h"
#include "modules/fx/EqDesign.h"

#include <atomic>

struct EqBankStore;

namespace halvek
{
// Six biquad sections driven by a slot's EqBankStore, with an automatic make-up gain that keeps the
// mean level over 20 Hz .. 20 kHz constant. Binding happens on the job thread with no block in
// flight; the bands are polled once per block through the store's version counter.
class EqFx : public FxBase
{
public:
    static constexpr const char* unboundMessage = "EqFx: process() with no EqBankStore bound - passing through dry";

    void bindEqBankStore(EqBankStore* newStore);
    void prepare(int maxBlockSize, double sampleRate) override;
    void process(float* left, float* right, int numSamples) override;
    void reset() override;
    const char* getName() const override { return "EQ"; }
    void updateCoefficients();

    // Never on the audio thread: writes the unbound line if process() recorded a new unbound stretch.
    // The audio thread only records it, since logging may lock and allocate.
    void emitPendingLog();

    const BiquadCoefficients& getSection(int band) const { return sections[band]; }
    float getOutputGain() const { return outputGain; }
    float getMakeupGain() const { return makeupGain; }
    EqBankStore* getStore() const { return store.load(std::memory_order_acquire); }

private:
    double sampleRate = 96000.0;
    BiquadCoefficients sections[6] {};
    float stateLeft[6][2] {};
    float stateRight[6][2] {};
    bool rightBehind = false; // mono calls ran only the left sections
    float outputGain = 1.0f;
    float makeupGain = 1.0f;
    std::atomic<int> seenVersion { 0 };
    std::atomic<EqBankStore*> store { nullptr };
    bool warnedUnbound = false;           // audio thread
    std::atomic<bool> logPending { false }; // set by the audio thread, cleared by emitPendingLog
};
} // namespace halvek
