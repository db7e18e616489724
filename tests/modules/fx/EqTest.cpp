/*
 * Checks the equaliser from single filter sections up to whole processed blocks. Band settings
 * live in an EqBankStore that the kernel reaches through a bound pointer; a test edits the store,
 * raises its version, and the next processed block works from the new settings. Results are read
 * back as section coefficients, make-up gain, output samples or the analyser samples that the
 * kernel feeds into the same store. Since the kernel keeps the pointer, a store has to stay alive
 * for as long as it is bound and in use.
 */
#include "FxTestUtil.h"

#include "core/EqBankStore.h"
#include "core/ParameterIds.h"
#include "modules/fx/EqModule.h"

#include <gtest/gtest.h>

using namespace sorvane::test;

namespace
{
constexpr double rate = 48000.0;

// Exact comparison is intended: a clamped input must go through the very same arithmetic as the
// limit value.
bool sameCoefficients(const BiquadCoefficients& a, const BiquadCoefficients& b)
{
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

// The version is raised after all fields are written, as the sign that there are new settings to
// pick up. Code that writes to the bands directly has to raise it too.
void setBand(EqBankStore& s, int band, EqBandType type, float freq, float gainDb, float q, bool on = true)
{
    auto& b = s.bands[(size_t) band];
    b.type = (int) type;
    b.freq = freq;
    b.gainDb = gainDb;
    b.q = q;
    b.on = on;
    ++s.version;
}

double sineGainDb(halvek::EqModule& eq, double freq)
{
    // One second of sine, measured over its second half so that the filters' start-up has died
    // away. At 60 Hz and 1 kHz that half holds whole cycles, 30 and 500, which keeps the rms
    // steady. The input level is taken first because runMono overwrites x.
    std::vector<float> x(48000);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = 0.1f * (float) std::sin(juce::MathConstants<double>::twoPi * freq * (double) n / rate);
    const auto in = rms(x, 24000, 48000);
    runMono(eq, x);
    return 20.0 * std::log10(rms(x, 24000, 48000) / in);
}

// Captures what the EQ logs.
struct CapturingLogger : juce::Logger
{
    juce::StringArray lines;
    void logMessage(const juce::String& m) override { lines.add(m); }
};
} // namespace

TEST(EqDesign, BiquadClamps)
{
    struct Case
    {
        const char* what;
        BiquadCoefficients got, expected;
    };
    // The upper limit scales with the sample rate: 23976 is 0.4995 * 48000. A type number outside
    // the five known ones yields a section that changes nothing.
    const Case cases[] = {
        { "5 Hz designs at 10 Hz", designBiquad(2, 5.0f, 6.0f, 1.0f, rate), designBiquad(2, 10.0f, 6.0f, 1.0f, rate) },
        { "30 kHz designs at 23976 Hz", designBiquad(4, 30000.0f, 0.0f, 0.7f, rate),
          designBiquad(4, 23976.0f, 0.0f, 0.7f, rate) },
        { "Q 0 is Q 0.05", designBiquad(2, 1000.0f, 6.0f, 0.0f, rate), designBiquad(2, 1000.0f, 6.0f, 0.05f, rate) },
        { "type 7 is the identity", designBiquad(7, 1000.0f, 6.0f, 1.0f, rate), BiquadCoefficients {} },
        { "type -1 is the identity", designBiquad(-1, 1000.0f, 6.0f, 1.0f, rate), BiquadCoefficients {} },
    };
    for (const auto& c : cases)
        EXPECT_TRUE(sameCoefficients(c.got, c.expected)) << c.what;
    // Two frequencies below the limit must still differ, which shows that the equalities above
    // come from clamping.
    EXPECT_FALSE(sameCoefficients(designBiquad(4, 23000.0f, 0.0f, 0.7f, rate),
                                  designBiquad(4, 23976.0f, 0.0f, 0.7f, rate)));
}

TEST(EqDesign, SectionShapes)
{
    struct Case
    {
        EqBandType type;
        float freqAt;
        double expectedDb;
    };
    // For the cuts the figure is an upper bound; for the others it is the level to hit within 0.2
    // dB. The bell is measured at its centre and the shelves far from their 1 kHz corner, where
    // the full 12 dB is reached.
    const Case cases[] = {
        { EqBandType::LowCut, 20.0f, -24.0 },     // 2nd order, an octave and more below 1 kHz... far below
        { EqBandType::HighCut, 20000.0f, -20.0 },
        { EqBandType::Bell, 1000.0f, 12.0 },
        { EqBandType::LowShelf, 20.0f, 12.0 },
        { EqBandType::HighShelf, 20000.0f, 12.0 },
    };
    for (const auto& c : cases)
    {
        const auto bq = designBiquad((int) c.type, 1000.0f, 12.0f, 0.707f, rate);
        const double db = 20.0 * std::log10(biquadMagnitude(bq, c.freqAt, rate));
        if (c.type == EqBandType::LowCut || c.type == EqBandType::HighCut)
            EXPECT_LT(db, c.expectedDb) << (int) c.type;
        else
            EXPECT_NEAR(db, c.expectedDb, 0.2) << (int) c.type;
    }
}

TEST(EqDesign, ThirtySevenIdsAndTypeNames)
{
    const auto ids = eqParameterIds(0);
    // Six bands of six fields, plus one output level at the end: 6 * 6 + 1.
    ASSERT_EQ(ids.size(), 37);
    EXPECT_EQ(ids[0], "slot0_eq_b0_freq");
    EXPECT_EQ(ids[5], "slot0_eq_b0_used");
    EXPECT_EQ(ids[36], "slot0_eq_output");
    EXPECT_EQ(eqParameterIds(7)[35], "slot7_eq_b5_used");
    EXPECT_EQ(eqParamPrefix(3), "slot3_eq_");
    EXPECT_EQ(eqBandTypeNames()[(int) EqBandType::HighShelf], "High Shelf");

    // The per-band helpers name the same ids, field by field, in the same order.
    using IdOf = juce::String (*)(int, int);
    // The order here is the layout of the id list: field f of a band sits at band * 6 + f, so the
    // Q of band 4 is entry 26.
    const IdOf fields[] = { eqBandFreqParamId, eqBandGainParamId, eqBandQParamId,
                            eqBandTypeParamId, eqBandOnParamId,   eqBandUsedParamId };
    for (int slot : { 0, 5 })
        for (int band = 0; band < 6; ++band)
            for (int f = 0; f < 6; ++f)
                EXPECT_EQ(fields[f](slot, band), eqParameterIds(slot)[band * 6 + f]) << slot << " " << band << " " << f;
    EXPECT_EQ(eqBandQParamId(2, 4), "slot2_eq_b4_q");
    EXPECT_EQ(eqBandTypeNames().size(), 5);
}

TEST(EqEffect, AllBandsOffPassesAudioUnchanged)
{
    EqBankStore store;
    halvek::EqModule eq;
    eq.prepare(128, rate);
    eq.getKernel().bindEqBankStore(&store);
    std::vector<float> x = noise(4800), y = x;
    runMono(eq, y);
    // Bit-identical output: with nothing switched on, neither a filter nor a gain may touch the
    // samples.
    EXPECT_EQ(x, y);
    EXPECT_EQ(eq.getKernel().getMakeupGain(), 1.0f);
}

TEST(EqEffect, TwelveDbBellResponseAndMakeup)
{
    EqBankStore store;
    setBand(store, 2, EqBandType::Bell, 1000.0f, 12.0f, 0.707f);
    EXPECT_NEAR(eqResponseDb(store, 1000.0f, rate), 12.0f, 0.01f);

    halvek::EqModule eq;
    eq.prepare(128, rate);
    eq.getKernel().bindEqBankStore(&store);
    // The store was bound after prepare, so one block has to run before the make-up can be read. A
    // single zero sample does that and leaves the filters silent.
    std::vector<float> one { 0.0f };
    runMono(eq, one);

    // The make-up is minus the mean response over 48 log-spaced points from 20 Hz to 20 kHz.
    double sum = 0.0;
    // k = 0 gives 20 Hz and k = 47 gives 20 * 1000 = 20000 Hz. The response used here does not
    // include the make-up itself.
    for (int k = 0; k < 48; ++k)
        sum += eqResponseDb(store, 20.0f * std::pow(1000.0f, (float) k / 47.0f), rate);
    const double makeupDb = -sum / 48.0;
    EXPECT_LT(makeupDb, -1.0);
    EXPECT_NEAR(20.0 * std::log10(eq.getKernel().getMakeupGain()), makeupDb, 1e-3);

    EXPECT_NEAR(sineGainDb(eq, 1000.0), 12.0 + makeupDb, 0.1);
    EXPECT_NEAR(sineGainDb(eq, 60.0), makeupDb, 0.3) << "lowered elsewhere by the mean boost";
}

TEST(EqEffect, MakeupIsLimitedTo12DbAndOutputMinus100Silences)
{
    EqBankStore store;
    // Six shelves of 6 dB with their corner at 20 kHz lift nearly the whole range by about 36 dB,
    // far more than the make-up may take back. It stops at -12 dB, a gain of about 0.25.
    for (int b = 0; b < 6; ++b)
        setBand(store, b, EqBandType::LowShelf, 20000.0f, 6.0f, 0.707f);
    halvek::EqModule eq;
    eq.getKernel().bindEqBankStore(&store);
    // With the store already bound, prepare alone works out the make-up; no block has to run
    // first.
    eq.prepare(128, rate);
    EXPECT_FLOAT_EQ(eq.getKernel().getMakeupGain(), std::pow(10.0f, -12.0f / 20.0f));

    store.outputDb = -100.0f;
    ++store.version;
    std::vector<float> x = noise(512);
    runMono(eq, x);
    // Silence holds from the first sample, so the old output level is not faded out.
    for (float v : x)
        ASSERT_EQ(v, 0.0f);
    // The shelves still add about 36 dB at 1 kHz, yet the result is exactly -100 and not about
    // -64: silence is reported as a fixed floor.
    EXPECT_EQ(eqResponseDb(store, 1000.0f, rate), -100.0f);
}

TEST(EqEffect, BindingPicksUpTheNewStoreEvenAtTheSameVersion)
{
    EqBankStore flat, boosted;
    // The fields are written without raising the version, so both stores carry the same number and
    // comparing versions alone would miss the change of store.
    boosted.bands[0].type = (int) EqBandType::Bell;
    boosted.bands[0].freq = 1000.0f;
    boosted.bands[0].gainDb = 12.0f;
    boosted.bands[0].on = true;
    ASSERT_EQ(flat.version.load(), boosted.version.load());

    halvek::EqModule eq;
    eq.prepare(128, rate);
    eq.getKernel().bindEqBankStore(&flat);
    std::vector<float> x = noise(256);
    runMono(eq, x);
    eq.getKernel().bindEqBankStore(&boosted);
    runMono(eq, x);
    EXPECT_FALSE(sameCoefficients(eq.getKernel().getSection(0), BiquadCoefficients {}));
    // Binding also makes this kernel the analyser's writer, and the store learns the rate its
    // samples were taken at.
    EXPECT_EQ(boosted.analyser.writer.load(), &eq.getKernel());
    EXPECT_EQ(boosted.analyser.sampleRate.load(), rate);
}

TEST(EqEffect, AnalyserFeedTakesTheProcessedBlock)
{
    EqBankStore store;
    float buf[8];
    EXPECT_EQ(store.popAnalyserSamples(buf, 8), 0);

    halvek::EqModule eq;
    eq.prepare(128, rate);
    eq.getKernel().bindEqBankStore(&store);
    Stereo s(6);
    s.left = { 1, 2, 3, 4, 5, 6 };
    s.right = { 3, 2, 1, 0, -1, -2 };
    runBlocks(eq, s);
    // Eight samples are asked for and six exist: the return value is the number delivered. What
    // arrives is the average of both sides after processing, here 2 throughout.
    ASSERT_EQ(store.popAnalyserSamples(buf, 8), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(buf[i], 0.5f * (s.left[(size_t) i] + s.right[(size_t) i]));

    // A second kernel bound to the store takes the analyser over.
    halvek::EqModule other;
    other.getKernel().bindEqBankStore(&store);
    // The first kernel still processes audio, but it is no longer the writer and so adds nothing
    // to the feed.
    runBlocks(eq, s);
    EXPECT_EQ(store.popAnalyserSamples(buf, 8), 0);
}

TEST(EqEffect, UnboundMessageIsRecordedOnTheAudioThreadAndEmittedOncePerStretch)
{
    CapturingLogger logger;
    // The current logger is global to the process and JUCE does not own it, so the previous one is
    // remembered here and put back at the end.
    auto* previous = juce::Logger::getCurrentLogger();
    juce::Logger::setCurrentLogger(&logger);

    halvek::EqModule eq;
    eq.prepare(128, rate);
    std::vector<float> x = noise(256), y = x;
    runMono(eq, y);
    runMono(eq, y);
    EXPECT_EQ(x, y) << "unbound passes through dry";
    EXPECT_TRUE(logger.lines.isEmpty()) << "nothing is written from process()";
    // Recording and writing are separate because writing a log line may block or allocate, which
    // the audio thread must not do. The first call writes the message and clears it; the second
    // finds nothing.
    eq.getKernel().emitPendingLog();
    eq.getKernel().emitPendingLog();
    ASSERT_EQ(logger.lines.size(), 1);
    EXPECT_EQ(logger.lines[0], "EqFx: process() with no EqBankStore bound - passing through dry");

    EqBankStore store;
    // A block processed with a store ends the unbound stretch. Binding null starts another one,
    // which earns a second line.
    eq.getKernel().bindEqBankStore(&store);
    runMono(eq, y);
    eq.getKernel().bindEqBankStore(nullptr);
    runMono(eq, y);
    eq.getKernel().emitPendingLog();
    EXPECT_EQ(logger.lines.size(), 2);

    juce::Logger::setCurrentLogger(previous);
}

// The six sections written out plainly, one side at a time, against the kernel's own arrangement:
// a band switched off while its state still rings, switched on again, and mono blocks between
// stereo ones (whose right side then starts from the left's state) give the same samples.
TEST(EqEffect, MatchesThePlainCascadeAcrossBandSwitchesAndMonoBlocks)
{
    EqBankStore store;
    setBand(store, 0, EqBandType::LowShelf, 100.0f, -2.0f, 0.707f);
    setBand(store, 2, EqBandType::Bell, 800.0f, -3.0f, 1.2f);
    setBand(store, 5, EqBandType::HighShelf, 3000.0f, 2.5f, 0.707f);
    halvek::EqModule eq;
    eq.getKernel().bindEqBankStore(&store);
    eq.prepare(64, rate);

    // Indexed by side, band and the two delay registers of a section.
    float plainState[2][6][2] = {};
    auto plain = [&](int side, float x)
    {
        for (int b = 0; b < 6; ++b)
        {
            // Coefficients come from the kernel, so plain() must run after the block they belong
            // to was processed. For an identity section the steps reduce to y = x + z[0], then
            // z[0] = z[1] and z[1] = 0: what was still ringing leaves within two samples.
            const auto& c = eq.getKernel().getSection(b);
            float* z = plainState[side][b];
            const float y = c.b0 * x + z[0];
            z[0] = c.b1 * x - c.a1 * y + z[1];
            z[1] = c.b2 * x - c.a2 * y;
            x = y;
        }
        // The results are compared exactly, so the gains are multiplied in this fixed order;
        // another grouping could round differently.
        return x * eq.getKernel().getOutputGain() * eq.getKernel().getMakeupGain();
    };

    const auto left = noise(64 * 40, 5), right = noise(64 * 40, 6);
    for (int block = 0; block < 40; ++block)
    {
        if (block == 10)
            setBand(store, 2, EqBandType::Bell, 800.0f, -3.0f, 1.2f, false);
        if (block == 25)
            setBand(store, 2, EqBandType::Bell, 800.0f, -3.0f, 1.2f, true);
        // Blocks 3, 10, 17, 24, 31 and 38 are mono. The band is thus switched off in a mono block,
        // and switched on again in the stereo block right after one.
        const bool mono = block % 7 == 3;
        // The kernel works in place, so it gets copies and the untouched input remains for
        // plain().
        std::vector<float> l(left.begin() + block * 64, left.begin() + (block + 1) * 64);
        std::vector<float> r(right.begin() + block * 64, right.begin() + (block + 1) * 64);
        float* chans[] = { l.data(), r.data() };
        eq.process(chans, mono ? 1 : 2, 64);
        for (size_t n = 0; n < 64; ++n)
        {
            ASSERT_EQ(l[n], plain(0, left[(size_t) block * 64 + n])) << block << " " << n;
            if (! mono)
                ASSERT_EQ(r[n], plain(1, right[(size_t) block * 64 + n])) << block << " " << n;
        }
        // Twelve floats are one side's six bands of two registers. The right side did not run in
        // this block, and its old state is replaced as a whole.
        if (mono)
            std::copy(&plainState[0][0][0], &plainState[0][0][0] + 12, &plainState[1][0][0]);
    }
}
