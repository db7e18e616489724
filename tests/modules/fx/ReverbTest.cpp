/*
 * Checks the two reverbs in three ways: sizes and gains against known numbers, renders against
 * properties such as equal sides or a repeatable impulse response, and the hall against PlainHall,
 * a per-sample model of its network. PlainHall takes its sizes and coefficients from the engine
 * but keeps its own buffers and phases, so prepare has to run before it is built. The tolerance of
 * that comparison is measured, not fixed: it scales with the gap between two plain renders that
 * differ only in how the LFO sine is taken.
 */
#include "FxTestUtil.h"

#include "modules/fx/HallReverbModule.h"
#include "modules/fx/SpringReverbModule.h"

#include <gtest/gtest.h>

#include <array>

using namespace sorvane::test;

namespace
{
constexpr double rate = 48000.0;
}

TEST(HallReverb, LineLengthsAndGainsAt48k)
{
    halvek::HallReverbModule h;
    h.prepare(128, rate);
    auto& engine = h.getKernel().getEngine();
    const int expected[8] = { 970, 1186, 1387, 1598, 1829, 2098, 2366, 2597 };
    for (int j = 0; j < 8; ++j)
    {
        EXPECT_EQ(engine.baseDelay[(size_t) j], expected[j]) << j;
        // Each line needs room beyond its base delay, since modulation lengthens it by up to 7.2
        // samples and interpolation reads a neighbour.
        EXPECT_EQ(engine.lines[(size_t) j].size, expected[j] + 72) << j;
    }
    EXPECT_EQ(engine.predelayLine.size, 5048);
    EXPECT_NEAR(engine.modDepth, 7.2f, 1e-4f);
    // Each pass loses the share of 60 dB that the line's length takes of the decay time: 0.25 s is
    // 12000 samples, so 970 samples give 10^-0.2425, about 0.572.
    EXPECT_NEAR(engine.lineGain(0, 0.25f), std::pow(10.0f, -3.0f * 970.0f / 12000.0f), 1e-6f);
    EXPECT_NEAR(engine.lineGain(0, 10.0f), std::pow(10.0f, -3.0f * 970.0f / 480000.0f), 1e-6f);

    struct Case
    {
        float size;
        float rt60;
    };
    for (const Case c : { Case { 0.0f, 0.25f }, Case { 1.0f, 10.0f }, Case { 2.0f, 10.0f } })
    {
        // A size of 2 is held at 1 and must give the same 10 s.
        h.getKernel().size = c.size;
        EXPECT_NEAR(h.getKernel().blockParams().rt60, c.rt60, 1e-4f) << c.size;
    }
    h.getKernel().predelayMs = 100.0f;
    EXPECT_NEAR(h.getKernel().blockParams().predelaySamples, 4800.0f, 1e-2f);
}

TEST(HallReverb, MixLawsWidthAndStereo)
{
    struct Case
    {
        float mix;
        float width;
    };
    for (const Case c : { Case { 0.0f, 1.0f }, Case { 1.0f, 0.0f }, Case { 1.0f, 1.0f } })
    {
        halvek::HallReverbModule h;
        setPlain(h, "mix", c.mix);
        setPlain(h, "width", c.width);
        h.prepare(128, rate);
        Stereo s(24000);
        s.left = noise(24000);
        s.right = s.left;
        const auto dry = s.left;
        runBlocks(h, s);
        if (c.mix == 0.0f)
        {
            EXPECT_EQ(s.left, dry);
            continue;
        }
        if (c.width == 0.0f)
            EXPECT_EQ(s.left, s.right);
        else
            EXPECT_NE(s.left, s.right);
        // Two silent sides would pass the equality above, so the later half must still carry
        // sound.
        EXPECT_GT(rms(s.left, 12000, 24000), 1e-3);
    }
}

TEST(HallReverb, PredelayZeroReadsTheNewestSample)
{
    // The first wet sample depends on the current input through the diffusers' direct paths.
    halvek::HallReverbModule h;
    setPlain(h, "predelay", 0.0f);
    setPlain(h, "mix", 1.0f);
    h.prepare(128, rate);
    auto& e = h.getKernel().getEngine();
    e.predelayLine.write(0.25f);
    // The write position has already moved on, so a delay of 1 is the newest sample. A delay of
    // 1.5 lies midway between the last two: (0.5 + 0.25) / 2 = 0.375.
    EXPECT_FLOAT_EQ(e.predelayLine.readFractional(1.0f), 0.25f);
    e.predelayLine.write(0.5f);
    EXPECT_FLOAT_EQ(e.predelayLine.readFractional(1.5f), 0.375f);
}

TEST(SpringReverb, LoopsFeedbackAndStereo)
{
    halvek::SpringReverbModule s;
    s.prepare(128, rate);
    auto& k = s.getKernel();
    EXPECT_EQ(k.getTank(0).loop.size, 1440);
    EXPECT_EQ(k.getTank(1).loop.size, 1536);
    EXPECT_EQ(k.getTank(0).stages[0].size, 226); // 4.7 ms
    EXPECT_EQ(k.getTank(1).stages[9].size, 1075); // 22.1 ms x 1.013
    k.dwell = 1.0f;
    EXPECT_NEAR(k.loopFeedback(), 0.9f, 1e-6f);
    k.dwell = 0.0f;
    EXPECT_NEAR(k.loopFeedback(), 0.55f, 1e-6f);
    // A dwell of 5 is held at 1, so the loop feedback stays at 0.9, below 1, and the tail decays.
    k.dwell = 5.0f;
    EXPECT_NEAR(k.loopFeedback(), 0.9f, 1e-6f);

    setPlain(s, "mix", 1.0f);
    Stereo x(24000);
    x.left = noise(24000);
    x.right = x.left;
    runBlocks(s, x);
    EXPECT_NE(x.left, x.right) << "the two tanks differ even for a mono input";
}

TEST(SpringReverb, BoingZeroRemovesTheModulation)
{
    // Without modulation the tank is time-invariant: an impulse now and an impulse later give the
    // same response, shifted.
    auto response = [](float boing, size_t offset)
    {
        halvek::SpringReverbModule s;
        setPlain(s, "boing", boing);
        setPlain(s, "mix", 1.0f);
        s.prepare(128, rate);
        Stereo x(offset + 6000);
        x.left[offset] = x.right[offset] = 1.0f;
        runBlocks(s, x);
        // Cut so that the impulse sits at index 0 whatever the offset; both responses are then
        // 6000 samples long.
        return std::vector<float>(x.left.begin() + (long) offset, x.left.end());
    };
    const auto a = response(0.0f, 0), b = response(0.0f, 24000);
    for (size_t n = 0; n < a.size(); ++n)
        ASSERT_NEAR(a[n], b[n], 1e-5f) << n;
    const auto c = response(1.0f, 0), d = response(1.0f, 24000);
    double diff = 0.0;
    for (size_t n = 0; n < c.size(); ++n)
        diff += std::abs(c[n] - d[n]);
    EXPECT_GT(diff, 1e-3);
}

namespace
{
// The hall's network written out plainly, one sample at a time, as a reference for the engine's
// own arrangement of the same arithmetic: with the LFO sine taken as the engine took it before
// (std::sin of the float angle) or exactly (in double).
struct PlainHall
{
    PlainHall(const halvek::ReverbFx::Engine& e, bool exact) : engine(e), exactSine(exact)
    {
        predelay.assign((size_t) e.predelayLine.size, 0.0f);
        for (size_t d = 0; d < 4; ++d)
            diffusers[d].assign((size_t) e.diffusers[d].size, 0.0f);
        for (size_t j = 0; j < 8; ++j)
        {
            lines[j].assign((size_t) e.lines[j].size, 0.0f);
            // Offsets run from 0 to 0.91, so each phase starts within one cycle, as the single
            // subtraction in process needs.
            phase[j] = 0.13f * (float) j;
        }
    }
    // write is the slot to be filled next, so a d of 1 is the newest sample: write 10 and d 1.5
    // give p 8.5, the mean of slots 8 and 9.
    static float read(const std::vector<float>& buffer, int write, float d)
    {
        const float size = (float) buffer.size();
        float p = std::fmod((float) write - d, size);
        if (p < 0.0f)
            p += size;
        // Adding size to a tiny negative p can round up to size itself, which would index past the
        // end.
        if (p >= size)
            p -= size;
        const int i = std::min((int) p, (int) buffer.size() - 1);
        const float f = p - (float) i;
        return buffer[(size_t) i] * (1.0f - f) + buffer[(size_t) ((i + 1) % (int) buffer.size())] * f;
    }
    void process(float* left, float* right, int n, const halvek::ReverbFx::Engine::BlockParams& p)
    {
        for (int s = 0; s < n; ++s)
        {
            predelay[(size_t) predelayWrite] = (left[s] + right[s]) * 0.5f;
            predelayWrite = (predelayWrite + 1) % (int) predelay.size();
            float x = read(predelay, predelayWrite, std::max(p.predelaySamples, 1.0f));
            for (size_t d = 0; d < 4; ++d)
            {
                auto& b = diffusers[d];
                const float g = engine.diffusers[d].gain;
                // The slot about to be overwritten holds the oldest value, so the buffer's size is
                // the diffuser's delay.
                const float z = b[(size_t) diffuserIndex[d]];
                const float w = x + g * z;
                b[(size_t) diffuserIndex[d]] = w;
                diffuserIndex[d] = (diffuserIndex[d] + 1) % (int) b.size();
                // All-pass output: -g times the current x comes straight through, so part of the
                // input arrives without delay.
                x = z - g * w;
            }
            float o[8];
            for (size_t j = 0; j < 8; ++j)
            {
                const float sine = exactSine ? (float) std::sin(juce::MathConstants<double>::twoPi * phase[j])
                                             : std::sin(juce::MathConstants<float>::twoPi * phase[j]);
                const float mod = sine * engine.modDepth;
                const float r = read(lines[j], lineWrite[j], std::max((float) engine.baseDelay[j] + mod, 1.0f));
                // One-pole low-pass inside the loop: a coefficient of 1 passes r unchanged, a
                // smaller one dulls each pass more.
                damping[j] += (r - damping[j]) * p.dampingCoefficient;
                o[j] = damping[j];
                phase[j] += engine.lfoIncrement[j];
                if (phase[j] >= 1.0f)
                    phase[j] -= 1.0f;
            }
            // Runs after all eight reads, so that every line is fed from the same moment.
            for (int i = 0; i < 8; ++i)
            {
                float sum = 0.0f;
                // The sign is negative where i & j has an odd number of set bits: 3 & 5 is 1, so
                // minus; 3 & 7 is 3, so plus. Scaled by 0.3535534, which is 1 / sqrt(8), the
                // matrix keeps the energy, and only lineGain and the damping drain it.
                for (int j = 0; j < 8; ++j)
                    sum += (__builtin_parity((unsigned) (i & j)) ? -1.0f : 1.0f) * engine.lineGain(j, p.rt60) * o[j];
                auto& line = lines[(size_t) i];
                line[(size_t) lineWrite[(size_t) i]] = 0.3535534f * sum + ((i & 1) == 0 ? x * 0.5f : -x * 0.5f);
                lineWrite[(size_t) i] = (lineWrite[(size_t) i] + 1) % (int) line.size();
            }
            const float a = 0.6f * (o[0] - o[2] + o[4] - o[6]);
            const float b = 0.6f * (o[1] - o[3] + o[5] - o[7]);
            // DC blocker: the change since the previous input plus a share of the previous output.
            const float yL = a - dc[0] + engine.dcCoefficient * dc[1];
            const float yR = b - dc[2] + engine.dcCoefficient * dc[3];
            dc = { a, yL, b, yR };
            // Width 1 gives yL and yR back; width 0 leaves mid on both sides.
            const float mid = (yL + yR) * 0.5f, side = (yL - yR) * 0.5f * p.width;
            const float inL = left[s], inR = right[s];
            left[s] = inL * p.dryGain + (mid + side) * p.wetGain;
            right[s] = inR * p.dryGain + (mid - side) * p.wetGain;
        }
    }
    // Held by reference, so the engine must outlive this object.
    const halvek::ReverbFx::Engine& engine;
    const bool exactSine;
    std::vector<float> predelay;
    int predelayWrite = 0;
    std::array<std::vector<float>, 4> diffusers;
    std::array<int, 4> diffuserIndex {};
    std::array<std::vector<float>, 8> lines;
    std::array<int, 8> lineWrite {};
    std::array<float, 8> damping {}, phase {};
    std::array<float, 4> dc {};
};
} // namespace

float largestDifference(const Stereo& a, const Stereo& b)
{
    float d = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max({ d, std::abs(a.left[i] - b.left[i]), std::abs(a.right[i] - b.right[i]) });
    return d;
}

// The engine takes the LFO sines its own way; the rest is the same arithmetic. Its output may
// differ from the plain network's with std::sin only as much as rounding the float angle already
// moves that network away from exact sines (the modulated delays and the loop carry both along).
TEST(HallReverb, StaysWithinTheRoundingOfThePlainNetwork)
{
    struct Case
    {
        double rate;
        float size, damping, predelay;
        int block;
    };
    for (const auto c : { Case { 48000.0, 0.65f, 0.4f, 30.0f, 128 }, Case { 96000.0, 1.0f, 0.0f, 0.0f, 256 },
                          Case { 44100.0, 0.3f, 1.0f, 100.0f, 37 }, Case { 8000.0, 0.5f, 0.5f, 100.0f, 512 },
                          Case { 22050.0, 0.8f, 0.2f, 0.0f, 2048 } })
    {
        SCOPED_TRACE(c.rate);
        halvek::HallReverbModule h;
        setPlain(h, "size", c.size);
        setPlain(h, "damping", c.damping);
        setPlain(h, "predelay", c.predelay);
        setPlain(h, "mix", 0.6f);
        h.prepare(c.block, c.rate);
        const auto params = h.getKernel().blockParams();

        // 0.3 s of noise, then 2.7 s of silence in which only the tail is left to compare.
        Stereo input((size_t) (3.0 * c.rate));
        const auto burst = noise((size_t) (0.3 * c.rate));
        std::copy(burst.begin(), burst.end(), input.left.begin());
        std::copy(burst.begin(), burst.end(), input.right.begin());
        auto plainRender = [&](bool exact)
        {
            Stereo s = input;
            // A new model for each render starts from zeroed buffers and leaves the engine's own
            // untouched, so h is still fresh when runBlocks reaches it.
            PlainHall plain(h.getKernel().getEngine(), exact);
            plain.process(s.left.data(), s.right.data(), (int) s.size(), params);
            return s;
        };
        const auto before = plainRender(false), exact = plainRender(true);
        Stereo now = input;
        runBlocks(h, now, c.block);

        const float rounding = largestDifference(before, exact);
        // A zero gap would turn the two limits below into demands for exact equality.
        EXPECT_GT(rounding, 0.0f);
        EXPECT_LE(largestDifference(now, before), 2.0f * rounding);
        EXPECT_LE(largestDifference(now, exact), 1.5f * rounding);
    }
}
