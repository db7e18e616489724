/*
 * Blends two cabinet modules fed with the same mono signal, taken from the left channel, and
 * copies the result to the right. Cab A runs on a scratch copy and passes through a short
 * fractional delay; cab B runs in place. Their crossfade then goes through one bell filter.
 * Parameters reach the audio code through atomics, while a mutex guards the cabs and buffers.
 * Processing leaves the signal unchanged until a prepare has found both cabs.
 */
#include "modules/fx/CabMixModule.h"

#include "gearpack/DynamicModule.h"
#include "gearpack/ZolxModuleRegistry.h"

#include <algorithm>
#include <cmath>

namespace halvek
{
namespace
{
// Room for the longest lag, 38 + 5 = 43 samples, plus the older neighbour that interpolation
// reads.
constexpr int ringSize = 64;
constexpr float baseLagAt96k = 38.0f; // aligns the Koskar capture with the Nerrow capture

std::vector<FxParamSpec> cabMixSpecs()
{
    return {
        { "mix", "412:212", "knob", 0.0f, 100.0f, 50.0f, "", 1.0f, "abratio", {} },
        { "delay", "Delay", "knob", -5.0f, 5.0f, 0.0f, "smp", 1.0f, "", {} },
        // Declared by the design as min 0, max -6 (turning up cuts more); stored low to high so
        // every range built from it is valid. Plain values -6..0 and the default -3 are the same.
        { "mud_cut", "Mud Cut", "knob", -6.0f, 0.0f, -3.0f, "dB", 1.0f, "", {} },
    };
}
} // namespace

CabMixModule::CabMixModule() : FxModule("builtin.cab.412x212", "412x212", "cab", (int) Category::Cab, cabMixSpecs()) {}

CabMixModule::~CabMixModule() = default;

juce::StringArray CabMixModule::missingCabinets()
{
    const auto& registry = ZolxModuleRegistry::getInstance();
    juce::StringArray missing;
    if (!registry.hasModule(koskarId))
        missing.add(koskarName);
    if (!registry.hasModule(nerrowId))
        missing.add(nerrowName);
    return missing;
}

// Gives -1 for a cab that is not a DynamicModule, so a mode of 0 or above is passed on to it each
// time.
int CabMixModule::qualityOf(const EffectModule& cab)
{
    if (const auto* d = dynamic_cast<const DynamicModule*>(&cab))
        return d->getQualityMode();
    return -1;
}

void CabMixModule::prepareFx(int maxBlockSize, double sampleRate)
{
    const std::lock_guard<std::mutex> guard(cabLock);
    prepareAttempted.store(true);

    auto& registry = ZolxModuleRegistry::getInstance();
    if (cabA == nullptr)
        cabA = registry.createDescriptorModule(koskarId);
    if (cabB == nullptr)
        cabB = registry.createDescriptorModule(nerrowId);
    // A cab that was found is kept, so a later prepare looks up just the missing one.
    if (cabA == nullptr || cabB == nullptr)
    {
        ready.store(false);
        return;
    }

    const int quality = qualityMode.load();
    for (auto* cab : { cabA.get(), cabB.get() })
        if (qualityOf(*cab) != quality)
            cab->setQualityMode(quality);

    blockSize = std::max(1, maxBlockSize);
    scratch.assign((size_t) blockSize, 0.0f);
    rateScale = sampleRate > 60000.0 ? 1.0 : 0.5;
    delayRing.assign((size_t) ringSize, 0.0f);
    writeIndex = 0;
    // Lies outside the -6 to 0 dB range, so the next block designs the filter for the new rate.
    designedMudCutDb = 1.0e9f;
    z1 = z2 = 0.0f;

    cabA->prepare(blockSize, sampleRate);
    cabB->prepare(blockSize, sampleRate);
    // Raised last, because the status getters follow the cab pointers without the lock once they
    // see it.
    ready.store(true);
}

void CabMixModule::processFx(float* left, float* right, int numSamples)
{
    if (numSamples <= 0 || !ready.load())
        return;
    // The audio thread must not wait for a prepare or release; if the lock is taken, this block
    // passes through unprocessed.
    std::unique_lock<std::mutex> guard(cabLock, std::try_to_lock);
    if (!guard.owns_lock())
        return;
    if (cabA == nullptr || cabB == nullptr || !cabA->isReady() || !cabB->isReady())
        return;

    const float m = juce::jlimit(0.0f, 1.0f, mix.load());
    // The lag is counted in 96 kHz samples and halved at the lower rates: with delay 1, (1 + 38) *
    // 0.5 = 19.5, so k = 19 and phi = 0.5.
    const float lag = (delaySamples.load() + baseLagAt96k) * (float) rateScale;
    const float d = juce::jlimit(0.0f, (float) (ringSize - 2), lag);
    const int k = (int) d;
    const float phi = d - (float) k;

    const float cut = mudCutDb.load();
    if (cut != designedMudCutDb)
    {
        mudCut = designBiquad((int) EqBandType::Bell, 310.0f, cut, 1.5f, rateScale * 96000.0);
        designedMudCutDb = cut;
    }

    // The scratch buffer holds blockSize samples, so longer calls are split: 600 samples with a
    // block of 256 run as 256, 256 and 88.
    for (int offset = 0; offset < numSamples; offset += blockSize)
    {
        const int c = std::min(blockSize, numSamples - offset);
        float* chunk = left + offset;
        std::copy(chunk, chunk + c, scratch.begin());
        float* a[] = { scratch.data() };
        float* b[] = { chunk };
        cabA->process(a, 1, c);
        cabB->process(b, 1, c);

        for (int i = 0; i < c; ++i)
        {
            delayRing[(size_t) writeIndex] = scratch[(size_t) i];
            // Adding ringSize keeps the index from going negative: writeIndex 5 and k 19 give 50,
            // with 49 as the older neighbour. The write comes first, so a lag of 0 would read the
            // current sample.
            const int r = (writeIndex - k + ringSize) % ringSize;
            float delayed = delayRing[(size_t) r];
            if (phi != 0.0f)
                delayed = delayed * (1.0f - phi) + delayRing[(size_t) ((r - 1 + ringSize) % ringSize)] * phi;
            writeIndex = (writeIndex + 1) % ringSize;

            // Mix 0 is cab A alone, 1 is cab B alone.
            const float x = delayed * (1.0f - m) + chunk[i] * m;
            const float y = mudCut.b0 * x + z1;
            z1 = mudCut.b1 * x - mudCut.a1 * y + z2;
            z2 = mudCut.b2 * x - mudCut.a2 * y;
            chunk[i] = y;
        }
    }

    if (right != nullptr && right != left)
        std::copy(left, left + numSamples, right);
}

void CabMixModule::resetFx()
{
    const std::lock_guard<std::mutex> guard(cabLock);
    std::fill(delayRing.begin(), delayRing.end(), 0.0f);
    writeIndex = 0;
}

void CabMixModule::clearState()
{
    // Must run before the guard below: it takes the same non-recursive mutex itself.
    resetFx();
    const std::lock_guard<std::mutex> guard(cabLock);
    for (auto* cab : { cabA.get(), cabB.get() })
        if (cab != nullptr)
            cab->clearState();
}

void CabMixModule::applyParam(const FxParamSpec& spec, float plainValue)
{
    if (spec.id == "mix")
        mix.store(juce::jlimit(0.0f, 1.0f, plainValue * 0.01f));
    else if (spec.id == "delay")
        delaySamples.store(juce::jlimit(-5.0f, 5.0f, plainValue));
    else if (spec.id == "mud_cut")
        mudCutDb.store(juce::jlimit(-6.0f, 0.0f, plainValue));
}

void CabMixModule::setQualityMode(int mode)
{
    // Stored before locking: a prepare already holding the lock may have read the old mode, and
    // the loop below then corrects its cabs; a later prepare reads the new one.
    qualityMode.store(mode);
    const std::lock_guard<std::mutex> guard(cabLock);
    for (auto* cab : { cabA.get(), cabB.get() })
        if (cab != nullptr && qualityOf(*cab) != mode)
            cab->setQualityMode(mode);
}

void CabMixModule::releaseResources()
{
    const std::lock_guard<std::mutex> guard(cabLock);
    // The cabs are released but not destroyed, so a getter that has just seen the flag raised
    // still holds valid pointers.
    ready.store(false);
    for (auto* cab : { cabA.get(), cabB.get() })
        if (cab != nullptr)
            cab->releaseResources();
}

bool CabMixModule::isReady() const
{
    // The cab pointers are read only behind `ready`: they are set before it is first raised and
    // never replaced afterwards.
    return ready.load() && cabA->isReady() && cabB->isReady();
}

int CabMixModule::getLoadStatus() const
{
    // Before the first prepare nothing has failed yet, so the status is Ok.
    if (!ready.load())
        return prepareAttempted.load() ? (int) LoadStatus::NoModelForRate : (int) LoadStatus::Ok;
    const int a = cabA->getLoadStatus();
    // Cab A's nonzero status takes precedence over cab B's.
    return a != 0 ? a : cabB->getLoadStatus();
}

double CabMixModule::getLoadedSampleRate() const
{
    if (!ready.load())
        return 0.0;
    const double a = cabA->getLoadedSampleRate();
    // Cabs loaded at different rates have no common rate to report, which gives 0.
    return a == cabB->getLoadedSampleRate() ? a : 0.0;
}
} // namespace halvek
