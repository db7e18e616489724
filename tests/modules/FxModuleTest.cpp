/*
 * Tests the FxModule base class through a small subclass that records what the base calls.
 * Parameters are held as values from 0 to 1 and turned into plain units on their way to
 * applyParam, so the tests compare the stored value with the applied one. The conversion functions
 * are checked first, then the manifest derived from the specs, the moments at which parameters are
 * applied, addressing by id, and how gains and channels reach processFx.
 */
#include "modules/FxModule.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Records every applyParam and scales the signal by a fixed factor so gains are visible.
class ProbeModule : public halvek::FxModule
{
public:
    // The module id is also the first part of the parameter ids used below: "mode" is reached as
    // test.probe_mode.
    explicit ProbeModule(std::vector<FxParamSpec> specs)
        : FxModule("test.probe", "Probe", "delay", 5, std::move(specs))
    {
    }
    void prepareFx(int block, double) override { preparedBlock = block; }
    // Left is doubled and right tripled, so the output shows which role a buffer had. When both
    // pointers are the same buffer it is scaled once, giving 2 and not 6.
    void processFx(float* l, float* r, int n) override
    {
        sameBuffer = (l == r);
        for (int i = 0; i < n; ++i)
        {
            l[i] *= 2.0f;
            if (r != l)
                r[i] *= 3.0f;
        }
    }
    void resetFx() override { ++resets; }
    void applyParam(const FxParamSpec& spec, float plain) override { applied.push_back({ spec.id, plain }); }

    // Plain values in call order. The list grows until a test clears it, so tests clear it before
    // the call they want to look at.
    std::vector<std::pair<juce::String, float>> applied;
    int preparedBlock = 0;
    int resets = 0;
    bool sameBuffer = false;
};

FxParamSpec knob(const char* id, float mn, float mx, float def, float skew = 1.0f, const char* unit = "")
{
    // The fields are filled by position and the id doubles as the name, so a change in the order
    // of FxParamSpec has to be followed in these helpers and in the dial case below.
    return { id, id, "knob", mn, mx, def, unit, skew, {}, {} };
}
// The default of a button is the index of a choice, although min and max stay 0 and 1.
FxParamSpec button(const char* id, float def, juce::StringArray choices)
{
    return { id, id, "button", 0, 1, def, "", 1, {}, std::move(choices) };
}
FxParamSpec toggle(const char* id, float def) { return { id, id, "switch", 0, 1, def, "", 1, {}, {} }; }
} // namespace

TEST(FxModule, NormalisedDefaults)
{
    struct Case
    {
        FxParamSpec spec;
        float expected;
    };
    // A knob's default is its place in the range with the skew undone: (500 - 1) / 1999 is about
    // 0.25, and a skew of 2 makes that its square root. An empty range gives 0 instead of dividing
    // by zero, and a default beyond the range is clamped. A button gives index / (count - 1), so
    // 2.5 rounds to 2 and becomes 2/3 with four choices. An unknown kind such as "dial" is treated
    // as a knob.
    const Case cases[] = {
        { knob("a", 1, 2000, 500, 2), std::sqrt(499.0f / 1999.0f) },
        { knob("b", 3, 3, 3), 0.0f },
        { knob("c", 0, 1, 2), 1.0f },
        { button("d", 1, { "4", "6", "8" }), 0.5f },
        { button("e", 2.5f, { "a", "b", "c", "d" }), 2.0f / 3.0f }, // halves to even
        { button("f", 1, { "only" }), 0.0f },
        { toggle("g", 0.5f), 0.0f },
        { toggle("h", 0.51f), 1.0f },
        { { "i", "i", "dial", 0, 10, 5, "", 1, {}, {} }, 0.5f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(halvek::FxModule::normalisedDefault(c.spec), c.expected, 1e-5f) << c.spec.id;
}

TEST(FxModule, DenormaliseAppliesSkewChoicesAndSwitchThreshold)
{
    struct Case
    {
        FxParamSpec spec;
        float value;
        float expected;
    };
    // The way back raises the value to the skew: 0.25 squared is 0.0625, so knob a lands at about
    // 125.9. Values are clamped to 1 first, and a switch turns on only above 0.5, not at it.
    const Case cases[] = {
        { knob("a", 1, 2000, 500, 2), 0.25f, 1.0f + 1999.0f * 0.0625f },
        { knob("b", 3, 3, 3), 0.7f, 3.0f },
        { knob("c", -80, 0, 0), 1.5f, 0.0f },
        { button("d", 0, { "a", "b", "c" }), 0.25f, 0.0f }, // 0.5 halves to even
        { button("d", 0, { "a", "b", "c" }), 0.75f, 2.0f }, // 1.5 halves to even
        { button("f", 0, { "only" }), 1.0f, 0.0f },
        { toggle("g", 0), 0.5f, 0.0f },
        { toggle("g", 0), 0.51f, 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(halvek::FxModule::denormalise(c.spec, c.value), c.expected, 1e-4f) << c.spec.id << " " << c.value;
}

TEST(FxModule, GainLaw)
{
    // From just above zero to 1 the gain runs evenly in decibels, from -20 dB (0.1) through 0 dB
    // at 0.5 to +20 dB (10). Zero and below give true silence, so there is a jump at the bottom,
    // and values above 1 are clamped.
    EXPECT_EQ(halvek::FxModule::gainFromValue(0.0f), 0.0f);
    EXPECT_EQ(halvek::FxModule::gainFromValue(-1.0f), 0.0f);
    EXPECT_NEAR(halvek::FxModule::gainFromValue(1e-6f), 0.1f, 1e-4f);
    EXPECT_NEAR(halvek::FxModule::gainFromValue(0.5f), 1.0f, 1e-6f);
    EXPECT_NEAR(halvek::FxModule::gainFromValue(1.0f), 10.0f, 1e-4f);
    EXPECT_NEAR(halvek::FxModule::gainFromValue(1.5f), 10.0f, 1e-4f);
}

TEST(FxModule, DerivedManifest)
{
    ProbeModule m({ knob("time", 1, 2000, 500, 2, "ms"), knob("size", 0, 1, 0.5f, 1, "s"),
                    knob("lvl", -10, 10, 0, 1, "dB"), knob("rate", 0, 1, 0, 1, "Hz"), toggle("sync", 1),
                    button("mode", 1, { "A", "B" }) });
    const auto* manifest = m.getManifest();
    ASSERT_NE(manifest, nullptr);
    EXPECT_EQ(manifest->id, "test.probe");
    EXPECT_EQ(manifest->name, "Probe");
    EXPECT_EQ(manifest->type, "delay");
    EXPECT_FALSE(manifest->has_param_model);
    EXPECT_EQ(manifest->effect_lite, "effect_lite.onnx");
    ASSERT_EQ(manifest->model_parameters.size(), 6);
    // The unit decides the decimals: none for ms, one for s, and two for the others here,
    // including parameters without a unit.
    const char* formats[] = { "%.0f", "%.1f", "%.2f", "%.2f", "%.2f", "%.2f" };
    for (int i = 0; i < 6; ++i)
    {
        const auto& p = manifest->model_parameters[i];
        EXPECT_EQ(p.display_format, formats[i]) << i;
        EXPECT_FLOAT_EQ(p.step, 0.01f);
        EXPECT_EQ(p.kind, halvek::ZolxFile::ParameterKind::Logic);
        EXPECT_EQ(p.onehot_num, 1);
    }
    EXPECT_FLOAT_EQ(manifest->model_parameters[0].min, 1.0f);
    EXPECT_FLOAT_EQ(manifest->model_parameters[0].max, 2000.0f);
    // The default is stored normalised while min and max stay in plain units.
    EXPECT_NEAR(manifest->model_parameters[0].default_value, 0.4996f, 1e-4f);
    EXPECT_FLOAT_EQ(manifest->model_parameters[0].skew_factor, 2.0f);
    EXPECT_EQ(manifest->model_parameters[4].options, juce::StringArray({ "Off", "On" }));
    EXPECT_EQ(manifest->model_parameters[5].options, juce::StringArray({ "A", "B" }));
    EXPECT_TRUE(manifest->model_parameters[0].options.isEmpty());
    EXPECT_EQ(m.getParameterNames(), juce::StringArray({ "time", "size", "lvl", "rate", "sync", "mode" }));
}

TEST(FxModule, NothingIsAppliedBeforePrepareAndPrepareReappliesEverything)
{
    ProbeModule m({ knob("a", 0, 10, 5), toggle("b", 1) });
    EXPECT_TRUE(m.applied.empty());
    // A rate of zero does not count as a prepare: nothing is applied, no reset takes place, and
    // the reported rate is 96000.
    m.prepare(0, 0.0);
    EXPECT_TRUE(m.applied.empty());
    EXPECT_EQ(m.getSampleRate(), 96000.0);

    m.prepare(0, 48000.0);
    // A block size of 0 is raised to 1 before it reaches prepareFx.
    EXPECT_EQ(m.preparedBlock, 1);
    EXPECT_EQ(m.resets, 1);
    ASSERT_EQ(m.applied.size(), 2u);
    EXPECT_FLOAT_EQ(m.applied[0].second, 5.0f);
    EXPECT_FLOAT_EQ(m.applied[1].second, 1.0f);

    m.setParameter(0, 0.2f);
    // Setting the parameter has already recorded an entry, so the list is cleared to make sure
    // that the 2.0 below comes from prepare.
    m.applied.clear();
    m.prepare(256, 44100.0);
    EXPECT_EQ(m.getSampleRate(), 44100.0);
    EXPECT_FLOAT_EQ(m.applied[0].second, 2.0f);
}

TEST(FxModule, SetParameterByIndexClampsAndIgnoresOutOfRange)
{
    ProbeModule m({ knob("a", 0, 10, 5) });
    // No prepare has run here, yet the value reaches applyParam at once, after clamping.
    // Construction alone applies nothing.
    m.setParameter(0, 1.7f);
    EXPECT_EQ(m.getParameter(0), 1.0f);
    EXPECT_FLOAT_EQ(m.applied.back().second, 10.0f);
    m.applied.clear();
    m.setParameter(-1, 0.3f);
    m.setParameter(1, 0.3f);
    EXPECT_TRUE(m.applied.empty());
    EXPECT_EQ(m.getParameter(-1), 0.0f);
    EXPECT_EQ(m.getParameter(1), 0.0f);
}

TEST(FxModule, SetParameterByIdButtonsTakeChoiceIndices)
{
    ProbeModule m({ button("mode", 1, { "a", "b", "c" }), button("one", 0, { "x" }), toggle("sw", 0) });
    EXPECT_FLOAT_EQ(m.getParameter(0), 0.5f);
    struct Case
    {
        const char* id;
        float value;
        float applied;
        float stored;
        int index;
    };
    // By id a button takes a choice index, which is rounded, clamped and stored as index / (count
    // - 1): 2.6 becomes 3, then 2, stored as 1.0. Here 0.5 rounds up to 1, unlike the halves to
    // even in denormalise. A switch stores the value as given and applies the threshold only to
    // what it passes on.
    const Case cases[] = {
        { "test.probe_mode", 2.6f, 2.0f, 1.0f, 0 },  { "test.probe_mode", -1.0f, 0.0f, 0.0f, 0 },
        { "test.probe_mode", 0.5f, 1.0f, 0.5f, 0 },  { "test.probe_one", 3.0f, 0.0f, 0.0f, 1 },
        { "test.probe_sw", 0.5f, 0.0f, 0.5f, 2 },    { "test.probe_sw", 0.51f, 1.0f, 0.51f, 2 },
    };
    for (const auto& c : cases)
    {
        m.applied.clear();
        m.setParameterById(c.id, c.value);
        ASSERT_EQ(m.applied.size(), 1u) << c.id;
        EXPECT_FLOAT_EQ(m.applied[0].second, c.applied) << c.id << " " << c.value;
        EXPECT_FLOAT_EQ(m.getParameter(c.index), c.stored) << c.id << " " << c.value;
    }
    m.applied.clear();
    // The id must match in letter case and carry the module's prefix, otherwise the call is
    // ignored.
    m.setParameterById("test.probe_MODE", 1.0f);
    m.setParameterById("mode", 1.0f);
    EXPECT_TRUE(m.applied.empty());
}

TEST(FxModule, GainsByIdAndProcessRouting)
{
    ProbeModule m({ knob("a", 0, 1, 0) });
    m.prepare(64, 48000.0);
    m.setParameterById("test.probe_input_gain", 1.5f);
    EXPECT_NEAR(m.getInputGain(), 10.0f, 1e-4f);
    m.setParameterById("test.probe_input_gain", 0.5f);
    EXPECT_NEAR(m.getInputGain(), 1.0f, 1e-6f);
    m.setParameterById("test.probe_output_gain", 0.0f);
    EXPECT_EQ(m.getOutputGain(), 0.0f);
    // Both gains are back at 1, so the outputs below show the probe's factors alone.
    m.setParameterById("test.probe_output_gain", 0.5f);

    float c0[4] = { 1, 1, 1, 1 }, c1[4] = { 1, 1, 1, 1 }, c2[4] = {}, c3[4] = { 9, 9, 9, 9 };
    // The first two channels are processed as left and right, and those after them receive a copy
    // of the left. The null entry is skipped without ending the loop, as the overwritten 9s in c3
    // show.
    float* chans[] = { c0, c1, c2, nullptr, c3 };
    m.process(chans, 5, 4);
    EXPECT_FALSE(m.sameBuffer);
    EXPECT_FLOAT_EQ(c0[0], 2.0f);
    EXPECT_FLOAT_EQ(c1[0], 3.0f);
    EXPECT_FLOAT_EQ(c2[3], 2.0f);
    EXPECT_FLOAT_EQ(c3[3], 2.0f);

    float mono[2] = { 1, 1 };
    float* one[] = { mono };
    m.process(one, 1, 2);
    EXPECT_TRUE(m.sameBuffer);
    EXPECT_FLOAT_EQ(mono[1], 2.0f);

    // A missing right channel is handled as mono: both pointers refer to the left buffer.
    float* withNullRight[] = { mono, nullptr };
    m.process(withNullRight, 2, 2);
    EXPECT_TRUE(m.sameBuffer);

    // The gain takes effect from the first sample, with no ramp down from 1.
    m.setParameterById("test.probe_input_gain", 0.0f);
    float muted[2] = { 1, 1 };
    float* mutedChans[] = { muted };
    m.process(mutedChans, 1, 2);
    EXPECT_EQ(muted[0], 0.0f);

    // No channel array, no channels and no samples: these calls have to return without touching
    // memory.
    m.process(nullptr, 1, 2);
    m.process(one, 0, 2);
    m.process(one, 1, 0);
}

TEST(FxModule, SpecNamedLikeAGainTakesPrecedence)
{
    ProbeModule m({ knob("input_gain", 0, 10, 0) });
    // The value goes to the parameter of that name and the module's own input gain stays at 1. Had
    // the gain taken it, 0 would have muted the module.
    m.setParameterById("test.probe_input_gain", 0.0f);
    EXPECT_EQ(m.getInputGain(), 1.0f);
    ASSERT_EQ(m.applied.size(), 1u);
}
