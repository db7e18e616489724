#include "gearpack/DynamicModule.h"
#include "gearpack/OrtApi.h"
#include "gearpack/ZolxModuleRegistry.h"
#include "support/AllocationCounter.h"
#include "support/GearPackages.h"

#include <gtest/gtest.h>

#include <thread>

using halvek::DynamicModule;
using halvek::ZolxFile;
using halvek::ZolxModuleRegistry;
namespace gear = sorvane::test::gear;

namespace
{
std::vector<float> run(EffectModule& m, float value, int n)
{
    std::vector<float> buffer((size_t) n, value);
    float* channels[] = { buffer.data() };
    m.process(channels, 1, n);
    return buffer;
}

ZolxFile::Parameter param(const char* id, const char* type, float def, juce::StringArray options = {},
                          std::map<juce::String, std::vector<float>> onehot = {}, int onehotNum = 1)
{
    ZolxFile::Parameter p;
    p.id = id;
    p.name = id;
    p.type = type;
    p.default_value = def;
    p.options = options;
    p.onehot_map = std::move(onehot);
    p.onehot_num = onehotNum;
    return p;
}

class DynamicModuleInferenceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        halvek::ort::initialiseApi();
        gear::installAndScan({ "amp.zolx", "amp_w2.zolx", "booster.zolx" });
    }
    void TearDown() override { gear::clearInstalledPackages(); }

    // A module whose param model hands its input back: the conditioning sum is the sum of the
    // param model's input vector.
    static std::unique_ptr<DynamicModule> probe(ZolxFile manifest)
    {
        manifest.id = "probe";
        manifest.name = "Probe";
        manifest.has_param_model = true;
        const auto effect = gear::modelBytes("half");
        const auto identity = gear::modelBytes("identity_param");
        return std::make_unique<DynamicModule>(manifest, effect, effect, identity, identity, true);
    }
};
} // namespace

TEST_F(DynamicModuleInferenceTest, StatesCarryAcrossBlocksAndConditioningComesFromTheParamModel)
{
    // Both weight counts: the param model runs at every reset, so the amp sounds before any knob moves.
    for (const auto* id : { "test.amp", "test.amp.w2" })
    {
        auto m = ZolxModuleRegistry::getInstance().createModule(id);
        ASSERT_NE(m, nullptr);
        auto& d = *dynamic_cast<DynamicModule*>(m.get());
        m->prepare(512, 48000.0);
        ASSERT_TRUE(m->isReady()) << id;
        EXPECT_FLOAT_EQ(d.getConditioningSum(), 2.0f) << id; // [gain 0.5 + 0.5, one-hot A = 1]

        run(*m, 0.1f, 2048); // past the crossfade
        const float y1 = run(*m, 0.1f, 512).back();
        const float y2 = run(*m, 0.1f, 512).back();
        EXPECT_NEAR(y2 - y1, 0.004f, 1e-5f) << id; // four state counters, +1 each per block
        const float bias = y2 - 0.1f;
        EXPECT_GT(bias, 0.0f);

        const auto gainId = juce::String(id) + "_gain";
        m->setParameterById(gainId, 0.8f);
        EXPECT_FLOAT_EQ(d.getConditioningSum(), 2.0f) << "setters only store";
        EXPECT_NEAR(run(*m, 0.1f, 512).back(), 0.1f + bias + 0.004f, 1e-5f);
        m->updateParamModel();
        EXPECT_FLOAT_EQ(d.getConditioningSum(), 2.3f);
        EXPECT_NEAR(run(*m, 0.1f, 512).back(), 0.13f + bias + 0.008f, 1e-5f);

        // Logic parameters do not dirty the param model.
        m->setParameterById(juce::String(id) + "_output_gain", 0.5f);
        m->updateParamModel();
        EXPECT_FLOAT_EQ(d.getConditioningSum(), 2.3f);
    }
}

TEST_F(DynamicModuleInferenceTest, OneHotVectorsOfASwitch)
{
    auto m = ZolxModuleRegistry::getInstance().createModule("test.amp");
    auto& d = *dynamic_cast<DynamicModule*>(m.get());
    m->prepare(512, 96000.0);
    ASSERT_TRUE(m->isReady());

    struct Case
    {
        float value;
        float expectedSum; // 1.0 from the gain, + A + 2 B
    };
    for (const auto& c : { Case { 1.0f, 3.0f }, Case { 1.7f, 3.0f }, Case { 2.0f, 1.0f }, Case { -0.5f, 2.0f },
                           Case { 0.0f, 2.0f } })
    {
        m->setParameterById("test.amp_mode", c.value);
        m->updateParamModel();
        EXPECT_FLOAT_EQ(d.getConditioningSum(), c.expectedSum) << c.value;
    }
}

TEST_F(DynamicModuleInferenceTest, ModelInputLayout)
{
    ZolxFile manifest;
    manifest.model_parameters.add(param("sw", "switch", 0.0f, { "Off", "On" },
                                        { { "Off", { 1.0f, 0.0f } }, { "On", { 1.0f, 1.0f, 5.0f } } }, 2));
    manifest.model_parameters.add(param("level", "knob", 0.25f));
    manifest.model_parameters.add(param("bad", "Button", 3.0f, { "x" }, { { "x", { 9.0f } } }, 2)); // not a button
    manifest.logic_parameters.add(param("input_gain", "knob", 0.5f));
    auto m = probe(manifest);
    EXPECT_FLOAT_EQ(m->getConditioningSum(), 1.0f + 0.25f + 3.0f);

    m->setParameterById("probe_sw", 1.0f); // three floats although onehot_num is 2
    m->setParameterById("probe_level", 7.5f); // model parameters are stored unclamped
    EXPECT_FLOAT_EQ(m->getConditioningSum(), 4.25f);
    m->updateParamModel();
    EXPECT_FLOAT_EQ(m->getConditioningSum(), 7.0f + 7.5f + 3.0f);

    m->setParameterById("probe_input_gain", 0.7f);
    m->setParameterById("probe_nothing", 1.0f);
    m->setParameterById("sw", 0.0f);
    m->updateParamModel();
    EXPECT_FLOAT_EQ(m->getConditioningSum(), 17.5f);

    EXPECT_EQ(m->getParameterIds(), juce::StringArray({ "probe_sw", "probe_level", "probe_bad", "probe_input_gain" }));
    EXPECT_EQ(m->getNumParameters(), 0);
    EXPECT_EQ(m->getParameter(0), 0.0f);
}

TEST_F(DynamicModuleInferenceTest, FlatParametersByIndex)
{
    ZolxFile manifest;
    manifest.parameters.add(param("a", "knob", 0.2f));
    manifest.parameters.add(param("b", "knob", 0.3f));
    auto m = probe(manifest);
    EXPECT_EQ(m->getParameterNames(), juce::StringArray({ "a", "b" }));
    EXPECT_FLOAT_EQ(m->getConditioningSum(), 0.5f); // the knob values feed the param model

    m->setParameter(1, 7.5f);
    EXPECT_FLOAT_EQ(m->getParameter(1), 1.0f);
    m->setParameter(-1, 0.9f);
    m->setParameter(2, 0.9f);
    EXPECT_EQ(m->getParameter(-1), 0.0f);
    EXPECT_EQ(m->getParameter(2), 0.0f);
    m->setParameterById("probe_a", 0.9f); // flat parameters have no full id
    EXPECT_FLOAT_EQ(m->getParameter(0), 0.2f);
    EXPECT_TRUE(m->getParameterIds().isEmpty());

    // Index setters leave the param model alone until the next reset.
    m->updateParamModel();
    EXPECT_FLOAT_EQ(m->getConditioningSum(), 0.5f);
    m->setQualityMode(1);
    EXPECT_FLOAT_EQ(m->getConditioningSum(), 1.2f);
}

TEST_F(DynamicModuleInferenceTest, AudioOutputShorterOrLongerThanTheBlock)
{
    struct Case
    {
        const char* model;
        int wetSamples;
    };
    for (const auto& c : { Case { "longer", 512 }, Case { "shorter", 64 }, Case { "half", 512 } })
    {
        ZolxFile manifest;
        manifest.name = c.model;
        const auto bytes = gear::modelBytes(c.model);
        DynamicModule m(manifest, bytes, bytes, {}, {}, true);
        ASSERT_TRUE(m.hasSessions()) << c.model;
        m.warmUp(0);
        run(m, 0.2f, 2048); // past the crossfade
        const auto out = run(m, 0.2f, 512);
        for (int i = 0; i < 512; ++i)
            ASSERT_FLOAT_EQ(out[(size_t) i], i < c.wetSamples ? 0.1f : 0.0f) << c.model << " sample " << i;
    }
}

TEST_F(DynamicModuleInferenceTest, InputCountMismatchIsSilentAndNoParamModelMeansNoConditioning)
{
    // The amp's effect model has four inputs; a weight count of 1 without a param model leaves two
    // states, no conditioning and audio: three, so every block is silent.
    ZolxFile manifest;
    manifest.name = "Mismatch";
    manifest.has_param_model = true;
    manifest.weight_count = 1;
    const auto amp = gear::modelBytes("amp_effect");
    DynamicModule m(manifest, amp, amp, {}, {}, true);
    m.warmUp(0);
    run(m, 0.3f, 2048); // past the crossfade from the dry signal
    EXPECT_EQ(run(m, 0.3f, 512), std::vector<float>(512, 0.0f));
    EXPECT_EQ(m.getConditioningSum(), 0.0f);

    auto booster = ZolxModuleRegistry::getInstance().createModule("test.booster");
    booster->prepare(512, 48000.0);
    EXPECT_EQ(dynamic_cast<DynamicModule&>(*booster).getConditioningSum(), 0.0f);
}

TEST_F(DynamicModuleInferenceTest, ParamRunsWhileTheAudioThreadPlays)
{
    // The parameter-model thread recomputes the conditioning while the audio thread reads it, and
    // knob values arrive from a third thread (the host may set them from its audio thread).
    auto m = ZolxModuleRegistry::getInstance().createModule("test.amp");
    auto& d = dynamic_cast<DynamicModule&>(*m);
    m->prepare(128, 48000.0);
    ASSERT_TRUE(m->isReady());

    std::atomic<bool> stop { false };
    std::thread knobs([&] {
        for (int i = 0; !stop.load(); ++i)
            m->setParameterById("test.amp_gain", (float) (i % 10) / 10.0f);
    });
    std::thread paramThread([&] {
        while (!stop.load())
        {
            m->updateParamModel();
            d.getConditioningSum();
        }
    });
    bool finite = true;
    for (int b = 0; b < 2000; ++b)
        for (float v : run(*m, 0.1f, 128))
            finite = finite && std::isfinite(v) && std::abs(v) < 100.0f;
    stop.store(true);
    knobs.join();
    paramThread.join();
    EXPECT_TRUE(finite);

    m->updateParamModel();
    const float sum = d.getConditioningSum();
    EXPECT_GE(sum, 1.5f);
    EXPECT_LE(sum, 2.4f);
}

TEST_F(DynamicModuleInferenceTest, BlocksAtThePreparedLengthBuildNoTensorsOfTheirOwn)
{
    if (!sorvane::test::allocationCountingAvailable())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    // The runtime makes a few objects of its own in every run; blocks of the prepared length add
    // none of the module's, a length it was not prepared for builds its tensors as it goes.
    const auto allocationsPerBlock = [](EffectModule& m, int n)
    {
        std::vector<float> buffer((size_t) n, 0.1f);
        float* channels[] = { buffer.data() };
        m.process(channels, 1, n);
        sorvane::test::startCountingAllocations();
        for (int b = 0; b < 10; ++b)
            m.process(channels, 1, n);
        return sorvane::test::stopCountingAllocations() / 10;
    };
    for (const auto* id : { "test.amp", "test.booster" })
    {
        auto m = ZolxModuleRegistry::getInstance().createModule(id);
        ASSERT_NE(m, nullptr);
        m->prepare(128, 48000.0);
        ASSERT_TRUE(m->isReady()) << id;
        run(*m, 0.1f, 4096); // past the crossfade

        const long prepared = allocationsPerBlock(*m, 128);
        const long other = allocationsPerBlock(*m, 100);
        EXPECT_LT(prepared, other) << id;
    }
}
