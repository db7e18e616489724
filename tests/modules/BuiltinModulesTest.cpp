/*
 * Runs the built-in effects through the interface they share: creation by id, uneven calls
 * followed by a long silence, a dry signal at zero mix, and the change from one channel to two.
 * Modules come from createBuiltinModule, then get their parameters, then prepare, then process,
 * which overwrites its buffers in place. The EQ also has an EqBankStore bound to it before
 * prepare, because its bands are set there. Random input uses constant seeds, so a failure
 * repeats.
 */
#include "core/EqBankStore.h"
#include "gearpack/ZolxFile.h"
#include "modules/BuiltinModuleList.h"
#include "modules/fx/EqModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

TEST(BuiltinModules, CreateByExactIdMatchesTheList)
{
    for (const auto& row : builtinModuleList())
    {
        auto m = createBuiltinModule(row.id);
        if (row.id == "builtin.cab.412x212")
            continue; // provided with the gear-package work
        ASSERT_NE(m, nullptr) << row.id;
        EXPECT_EQ(m->getModuleId(), row.id);
        EXPECT_EQ(m->getName(), row.name);
        EXPECT_EQ(m->getModuleType(), row.type);
        ASSERT_NE(m->getManifest(), nullptr);
        EXPECT_EQ(m->getManifest()->id, row.id);
        EXPECT_EQ(m->getManifest()->type, row.category);
        // The parameter count and the manifest's list must agree, as code that walks one by index
        // may read the other.
        EXPECT_EQ(m->getNumParameters(), m->getManifest()->model_parameters.size());
        EXPECT_TRUE(m->isReady());
        EXPECT_EQ(m->getLoadStatus(), 0);
        EXPECT_EQ(m->getInfoText(), "");
    }
    // Near misses return null: a bare prefix, a trailing dot, another letter case, an empty id and
    // a foreign prefix. There is no fallback to a similar module.
    for (const char* id : { "builtin.delay.", "Builtin.delay", "builtin.", "", "nam:x" })
        EXPECT_EQ(createBuiltinModule(id), nullptr) << id;
}

namespace
{
// Subnormal numbers count as bad because arithmetic on them can be many times slower on common
// processors, and a decaying feedback path drifts into them. Plain zero passes.
bool isBad(float v)
{
    return ! std::isfinite(v) || std::fpclassify(v) == FP_SUBNORMAL;
}

// Every built-in effect, default and with every control at its top, at every host rate the engine
// can see (before its own resampling), through awkward calls and a long silent tail.
class BuiltinRobustness : public ::testing::TestWithParam<std::tuple<const char*, double>>
{
};

// Plays about a second of full-scale noise, then 30 s of silence, checking the samples on the way.
// The ASSERT macros leave only this function, so the caller has to ask HasFatalFailure afterwards.
void runSilenceAfterLoud(EffectModule& m, double rate)
{
    constexpr int prepared = 128;
    std::vector<float> left(4096), right(4096);
    float* chans[] = { left.data(), right.data() };

    // Calls with no samples or no channels come first, and the module must still work normally
    // after them.
    m.process(chans, 2, 0);
    m.process(chans, 0, 64);

    juce::Random r(7);
    const int loud = (int) rate; // 1 s
    for (int done = 0; done < loud; done += 1000)
    {
        // Blocks larger than prepared, alternating with one-channel calls.
        for (int i = 0; i < 1000; ++i)
        {
            left[(size_t) i] = r.nextFloat() * 2.0f - 1.0f;
            right[(size_t) i] = r.nextFloat() * 2.0f - 1.0f;
        }
        // Blocks 0, 3, 6 and so on pass one channel, the others two. The 1000 samples are nearly
        // eight times the prepared 128.
        m.process(chans, (done / 1000) % 3 == 0 ? 1 : 2, 1000);
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(std::isfinite(left[(size_t) i]) && std::isfinite(right[(size_t) i])) << "loud " << done + i;
    }

    const int silent = (int) (30.0 * rate);
    float lastSecondPeak = 0.0f;
    for (int done = 0; done < silent; done += prepared)
    {
        // The last call left its output in these buffers, so they are cleared again; otherwise the
        // effect would be fed its own tail.
        std::fill(left.begin(), left.begin() + prepared, 0.0f);
        std::fill(right.begin(), right.begin() + prepared, 0.0f);
        m.process(chans, 2, prepared);
        for (int i = 0; i < prepared; ++i)
            ASSERT_FALSE(isBad(left[(size_t) i]) || isBad(right[(size_t) i]))
                << "silence sample " << done + i << ": " << left[(size_t) i] << " " << right[(size_t) i];
        // Peaks count in the last second alone. At 48 kHz that is from sample 1392000 of 1440000,
        // and the limit of 0.001 is 60 dB below full scale.
        if (done >= silent - (int) rate)
            for (int i = 0; i < prepared; ++i)
                lastSecondPeak = std::max({ lastSecondPeak, std::abs(left[(size_t) i]), std::abs(right[(size_t) i]) });
    }
    EXPECT_LT(lastSecondPeak, 1e-3f) << "the tail must die away within 30 s";
}
} // namespace

TEST_P(BuiltinRobustness, SurvivesOddCallsAndDecaysCleanly)
{
    const auto [id, rate] = GetParam();
    for (bool extreme : { false, true })
    {
        SCOPED_TRACE(extreme ? "controls at maximum" : "defaults");
        // A new module for each pass, so no tail or setting of the default pass reaches the
        // extreme one.
        auto m = createBuiltinModule(id);
        ASSERT_NE(m, nullptr);
        EqBankStore store;
        if (auto* eq = dynamic_cast<halvek::EqModule*>(m.get()))
        {
            store.bands[1].on = true;
            store.bands[1].gainDb = extreme ? 24.0f : 6.0f;
            store.bands[1].q = extreme ? 10.0f : 0.7f;
            store.bands[0].on = extreme;
            // 30 kHz lies above half the sample rate at 44.1 and 48 kHz but below it at 88.2 and
            // 96 kHz, so the band is tried on both sides of that limit. It is switched on in the
            // extreme pass alone.
            store.bands[0].freq = 30000.0f;
            store.bands[0].type = 0;
            eq->getKernel().bindEqBankStore(&store);
        }
        if (extreme)
            for (int i = 0; i < m->getNumParameters(); ++i)
                m->setParameter(i, 1.0f);
        // The block size has to match the constant in runSilenceAfterLoud, which relies on 1000
        // being more than was prepared.
        m->prepare(128, rate);
        runSilenceAfterLoud(*m, rate);
        if (HasFatalFailure())
            return;
    }
}

namespace
{
// Kept by hand: a new built-in joins the robustness and mono tests only when its id is added here,
// while the tests that walk builtinModuleList pick it up themselves. The ids are string literals,
// so the pointers stay valid as test parameters.
std::vector<const char*> effectIds()
{
    return { "builtin.delay",         "builtin.chorus",        "builtin.flanger", "builtin.gate",
             "builtin.reverb.spring", "builtin.reverb.hall",   "builtin.delay.tape", "builtin.delay.pingpong",
             "builtin.phaser",        "builtin.tremolo",       "builtin.vibe",    "builtin.eq" };
}
} // namespace

INSTANTIATE_TEST_SUITE_P(AllRates, BuiltinRobustness,
                         ::testing::Combine(::testing::ValuesIn(effectIds()),
                                            ::testing::Values(44100.0, 48000.0, 88200.0, 96000.0)),
                         [](const auto& info)
                         {
                             // GoogleTest allows letters, digits and underscores in these names,
                             // so dots are replaced and the rate loses its decimals: builtin.delay
                             // at 44100.0 becomes builtin_delay_44100.
                             auto name = juce::String(std::get<0>(info.param)).replace(".", "_")
                                         + "_" + juce::String((int) std::get<1>(info.param));
                             return name.toStdString();
                         });

TEST(BuiltinModules, MixZeroIsExactlyDryForEveryEffectWithAMix)
{
    for (const auto& row : builtinModuleList())
    {
        auto m = createBuiltinModule(row.id);
        if (m == nullptr)
            continue;
        const auto names = m->getParameterNames();
        const int mixIndex = names.indexOf("Mix");
        if (mixIndex < 0)
            continue;
        // Set before prepare, because the comparison starts at the very first sample and leaves no
        // room for a glide from the default mix.
        m->setParameter(mixIndex, 0.0f);
        m->prepare(128, 48000.0);
        juce::Random r(11);
        // The loop below passes whole blocks, so the length must be a multiple of 128; 9600 is 75
        // of them.
        std::vector<float> left(9600), right(9600);
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = r.nextFloat() * 2.0f - 1.0f;
            right[i] = r.nextFloat() * 2.0f - 1.0f;
        }
        auto l = left, rr = right;
        for (size_t start = 0; start < l.size(); start += 128)
        {
            float* chans[] = { l.data() + start, rr.data() + start };
            m->process(chans, 2, 128);
        }
        // Exact equality, so even a rounding error in the dry path fails.
        EXPECT_EQ(l, left) << row.id;
        EXPECT_EQ(rr, right) << row.id;
    }
}

// A built-in that says it keeps mono gives equal sides for equal input, and after a stretch of
// one-channel calls its right side continues exactly as if it had run all along.
TEST(BuiltinModules, ThoseThatKeepMonoCatchUpTheirRightSide)
{
    int checked = 0;
    for (const auto* id : effectIds())
    {
        SCOPED_TRACE(id);
        EqBankStore store;
        store.bands[2].on = true;
        store.bands[2].gainDb = 5.0f;
        auto make = [&]
        {
            auto m = createBuiltinModule(id);
            if (auto* eq = dynamic_cast<halvek::EqModule*>(m.get()))
                eq->getKernel().bindEqBankStore(&store);
            // Every switch on (the gate's detector filter among them), knobs past the middle, no
            // hold, so that a gate keeps opening and closing.
            const auto names = m->getParameterNames();
            for (int i = 0; i < m->getNumParameters(); ++i)
                m->setParameter(i, names[i] == "Hold" ? 0.0f : 0.7f);
            m->prepare(64, 48000.0);
            return m;
        };
        // The reference gets both channels throughout, while the other gets one channel for blocks
        // 0 to 20 and two from block 21 on.
        auto reference = make(), switched = make();
        if (!reference->keepsMono())
            continue;
        ++checked;
        // Loud, quiet and silent blocks in turn keep a gate opening and closing.
        const float levels[] = { 0.8f, 0.04f, 0.004f, 0.0f, 0.3f };
        juce::Random rng(5);
        for (int b = 0; b < 40; ++b)
        {
            std::vector<float> l(64), r(64), x(64);
            for (int i = 0; i < 64; ++i)
                l[(size_t) i] = r[(size_t) i] = x[(size_t) i] = levels[b % 5] * (rng.nextFloat() - 0.5f);
            float* both[2] = { l.data(), r.data() };
            reference->process(both, 2, 64);
            ASSERT_EQ(l, r) << "block " << b;

            // Copied before the call, since process overwrites x in place and the right side must
            // receive the same input.
            std::vector<float> y = x;
            float* sides[2] = { x.data(), y.data() };
            switched->process(sides, b < 21 ? 1 : 2, 64);
            ASSERT_EQ(x, l) << "block " << b;
            // Until block 21 the right side was not passed in, so y still holds plain input and
            // has nothing to be compared with.
            if (b >= 21)
                ASSERT_EQ(y, r) << "block " << b;
        }
    }
    // Effects that do not keep mono are skipped, so without this count the test could pass having
    // compared nothing.
    EXPECT_GE(checked, 2);
}
