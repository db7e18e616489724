/*
 * Runs OnnxModel on small generated models and on bytes that are no model, and checks its
 * sessions, the shapes it reports, its outputs and its error texts. A script writes the models
 * into a scratch folder once for the whole suite, and the load helper builds an OnnxModel from the
 * bytes of one of them. Failures do not throw into the tests: they appear as an absent session
 * with a readable last error, or as outputs left as they were. Sessions share one counted runtime
 * environment, so tests that check the count rely on no model being alive when they start.
 */
#include "core/SorvaneAudioProcessor.h"
#include "gearpack/OnnxModel.h"
#include "gearpack/OrtApi.h"
#include "support/AllocationCounter.h"
#include "support/GearPackages.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace
{
class OnnxModelTest : public testing::Test
{
protected:
    // Runs once before the suite's first test. The API is initialised here, before a session is
    // made, and the script's output is printed if it fails.
    static void SetUpTestSuite()
    {
        halvek::ort::initialiseApi();
        folder = new juce::File(sorvane::test::makeScratchFolder("onnx"));
        juce::String out;
        ASSERT_EQ(sorvane::test::runFixtureScript("make_onnx_models.py", { folder->getFullPathName() }, &out), 0)
            << out;
    }
    static void TearDownTestSuite()
    {
        // Frees only the juce::File object, which is a path; nothing on disk is deleted here.
        delete folder;
        folder = nullptr;
    }

    static std::unique_ptr<OnnxModel> load(const juce::String& name)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE(folder->getChildFile(name).loadFileAsData(bytes)) << name;
        // The bytes are freed when this returns, so the model must not need them after its
        // constructor.
        return std::make_unique<OnnxModel>(bytes.getData(), bytes.getSize(), name);
    }

    using Shapes = std::vector<std::vector<int64_t>>;
    static inline juce::File* folder = nullptr;
};
} // namespace

TEST_F(OnnxModelTest, BytesThatAreNotAModelLeaveNoSession)
{
    const char garbage[] = "definitely not an onnx model";
    // The second size is 0: an empty buffer must fail in the same readable way as wrong bytes.
    for (size_t size : { sizeof(garbage), size_t(0) })
    {
        OnnxModel m(garbage, size, "garbage");
        EXPECT_FALSE(m.hasSession());
        EXPECT_TRUE(m.getLastError().startsWith("ONNX Runtime error: ")) << m.getLastError();
        EXPECT_EQ(m.getNumInputs(), 0u);
        EXPECT_EQ(m.getNumOutputs(), 0u);

        // The 7 is a marker: a run without a session must neither overwrite nor resize what the
        // caller passed in.
        std::vector<std::vector<float>> outputs { { 7.0f } };
        m.run({ std::vector<float>(16, 1.0f) }, outputs);
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_EQ(outputs[0], std::vector<float>({ 7.0f }));
    }
}

TEST_F(OnnxModelTest, LoadRuleAndRunShapes)
{
    auto m = load("two_in.onnx");
    ASSERT_TRUE(m->hasSession()) << m->getLastError();
    // Until a run the audio's last dimension reads 512. The run below gives 256 samples, and from
    // then on the shapes and the block size report 256.
    EXPECT_EQ(m->getInputShapes(), (Shapes { { 1, 4 }, { 1, 512 } }));
    EXPECT_EQ(m->getOutputShapes(), (Shapes { { 1, 4 }, { 1, 512 } }));
    EXPECT_EQ(m->getInputNames(), (std::vector<std::string> { "params", "audio" }));

    std::vector<float> audio(256);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = (float) i;
    std::vector<std::vector<float>> outputs;
    // Vectors are matched to the model's inputs by position, so the parameters go first and the
    // audio second. This model adds 1 to each parameter and halves the audio: sample 100 holds 100
    // and comes out as 50.
    m->run({ { 1, 2, 3, 4 }, audio }, outputs);

    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0], std::vector<float>({ 2, 3, 4, 5 }));
    ASSERT_EQ(outputs[1].size(), 256u);
    EXPECT_FLOAT_EQ(outputs[1][100], 50.0f);
    EXPECT_EQ(m->getBlockSize(), 256);
    EXPECT_EQ(m->getInputShapes()[1], (std::vector<int64_t> { 1, 256 }));
    EXPECT_EQ(m->getOutputShapes()[1], (std::vector<int64_t> { 1, 256 }));
}

TEST_F(OnnxModelTest, OnlyTheLastDimensionOfTheAudioFollowsTheData)
{
    struct Case
    {
        // loaded is the input shape reported before the run and recorded the one after it.
        // outputCount is given separately because it can differ from the number of samples passed
        // in.
        const char* model;
        std::vector<int64_t> loaded;
        size_t samples;
        std::vector<int64_t> recorded;
        float factor;
        size_t outputCount;
    };
    // A recorded shape need not match the amount of data: 1 x 512 x 1024 would be 524288 values,
    // yet 1024 samples go in and 1024 come out.
    const Case cases[] = {
        { "three_dyn.onnx", { 1, 512, 512 }, 1024, { 1, 512, 1024 }, 2.0f, 1024 },
        { "audio_1_1_n.onnx", { 1, 1, 512 }, 128, { 1, 1, 128 }, 3.0f, 128 },
        // A one-dimensional input takes one sample: audio models carry the samples in a shape of two
        // or more dimensions.
        { "one_dim.onnx", { 1 }, 256, { 1 }, 4.0f, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.model);
        auto m = load(c.model);
        ASSERT_TRUE(m->hasSession()) << m->getLastError();
        EXPECT_EQ(m->getInputShapes()[0], c.loaded);

        std::vector<float> in(c.samples, 0.5f);
        std::vector<std::vector<float>> outputs;
        m->run({ in }, outputs);
        ASSERT_EQ(outputs.size(), 1u);
        ASSERT_EQ(outputs[0].size(), c.outputCount);
        EXPECT_FLOAT_EQ(outputs[0][0], 0.5f * c.factor);
        EXPECT_EQ(m->getInputShapes()[0], c.recorded);
    }
}

TEST_F(OnnxModelTest, FailedRunsLeaveTheOutputsUnchanged)
{
    auto m = load("two_in.onnx");
    ASSERT_TRUE(m->hasSession());

    // Three different values in one-element vectors, so that an overwritten, resized or swapped
    // output shows up in the comparison.
    const std::vector<std::vector<float>> before { { 9.0f }, { 8.0f }, { 7.0f } };
    struct Case
    {
        const char* what;
        std::vector<std::vector<float>> inputs;
    };
    const Case cases[] = {
        { "no inputs", {} },
        { "an empty input vector", { {}, std::vector<float>(64, 1.0f) } },
        { "fewer vectors than model inputs", { std::vector<float>(64, 1.0f) } },
        { "a shape that does not fit the data", { { 1, 2, 3 }, std::vector<float>(64, 1.0f) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy, so a change made by one cannot hide in the next.
        auto outputs = before;
        m->run(c.inputs, outputs);
        EXPECT_EQ(outputs, before);
    }

    // More vectors than inputs: the first ones are used; vectors beyond the outputs stay as they were.
    auto outputs = before;
    // The model has two inputs and two outputs. The third input vector is ignored, the first two
    // outputs are resized to 4 and 32 values, and the third keeps its 7.
    m->run({ { 0, 0, 0, 0 }, std::vector<float>(32, 2.0f), std::vector<float>(32, 5.0f) }, outputs);
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs[0], std::vector<float>({ 1, 1, 1, 1 }));
    EXPECT_EQ(outputs[1].size(), 32u); // the last given vector sets the block length
    EXPECT_EQ(outputs[2], std::vector<float>({ 7.0f }));
}

TEST_F(OnnxModelTest, TheEnvironmentLivesFromTheFirstToTheLastSession)
{
    // The count covers the whole process, so a model still alive from elsewhere would spoil the
    // numbers below.
    ASSERT_EQ(OnnxModel::environmentUseCount(), 0);
    auto a = load("three_dyn.onnx");
    auto b = load("audio_1_1_n.onnx");
    auto c = load("one_dim.onnx");
    EXPECT_EQ(OnnxModel::environmentUseCount(), 3);
    a.reset();
    b.reset();
    EXPECT_EQ(OnnxModel::environmentUseCount(), 1);
    c.reset();
    EXPECT_EQ(OnnxModel::environmentUseCount(), 0);
    // After the count has dropped to 0, a new session must be able to bring the environment up
    // again.
    auto d = load("one_dim.onnx");
    EXPECT_TRUE(d->hasSession());
    EXPECT_EQ(OnnxModel::environmentUseCount(), 1);
}

TEST_F(OnnxModelTest, TheRuntimeKeepsNoRecordOfItsOwnAndLeavesNoThreadBehind)
{
    // The runtime as packaged writes a device identifier and an event database under
    // ~/.cache/Microsoft and keeps an upload thread that outlives every environment (and races the
    // library's own exit). HOME is this test program's own fresh folder.
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    // On Linux each thread of the process has a directory under /proc/self/task, so counting the
    // directories counts the threads.
    const auto threadsNow = []
    { return juce::File("/proc/self/task").getNumberOfChildFiles(juce::File::findDirectories); };
    // With an environment still alive, its threads would already be part of the "before" count and
    // the comparison would prove nothing.
    ASSERT_EQ(OnnxModel::environmentUseCount(), 0);
    const auto before = threadsNow();
    {
        // The inner scope destroys the model, and with it the last use of the environment, before
        // the folder and the threads are checked.
        auto model = load("audio_1_1_n.onnx");
        ASSERT_TRUE(model->hasSession());
        std::vector<std::vector<float>> out;
        model->run({ std::vector<float>(64, 1.0f) }, out);
    }
    EXPECT_EQ(OnnxModel::environmentUseCount(), 0);
    EXPECT_FALSE(home.getChildFile(".cache/Microsoft").exists());
    EXPECT_EQ(threadsNow(), before);
}

TEST_F(OnnxModelTest, SessionsAreMadeAndDroppedOnManyThreads)
{
    // The threads share these bytes and only read them; each builds its own sessions from them.
    juce::MemoryBlock bytes;
    ASSERT_TRUE(folder->getChildFile("audio_1_1_n.onnx").loadFileAsData(bytes));
    std::vector<std::thread> threads;
    std::atomic<int> good { 0 };
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&]
        {
            for (int i = 0; i < 5; ++i)
            {
                // Lives for one pass of the loop, so the environment count goes up and down from
                // four threads at once and may touch 0 in between.
                OnnxModel m(bytes.getData(), bytes.getSize(), "threaded");
                std::vector<std::vector<float>> out;
                m.run({ std::vector<float>(64, 1.0f) }, out);
                // This model triples its input, so 1.0 must come out as 3.0. Results are gathered
                // in an atomic counter and judged after the join: 4 threads x 5 rounds = 20.
                if (m.hasSession() && out.size() == 1 && out[0].size() == 64 && out[0][5] == 3.0f)
                    ++good;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 20);
    EXPECT_EQ(OnnxModel::environmentUseCount(), 0);
}

TEST_F(OnnxModelTest, WithoutTheRequiredApiTheProcessorStillConstructsAndLoadsFailReadably)
{
    // The switch outlasts this test, so it must be set back below. The checks in between use
    // EXPECT, because an ASSERT that failed would return early and leave the API off for later
    // tests.
    halvek::ort::setApiAvailableForTesting(false);
    {
        SorvaneAudioProcessor processor;
        EXPECT_EQ(processor.getName(), "Sorvane");
        auto m = load("audio_1_1_n.onnx");
        EXPECT_FALSE(m->hasSession());
        EXPECT_TRUE(m->getLastError().contains("API version 15")) << m->getLastError();
    }
    halvek::ort::setApiAvailableForTesting(true);
    EXPECT_TRUE(load("audio_1_1_n.onnx")->hasSession());
}

TEST_F(OnnxModelTest, PreparedBlockRunsGiveTheSameResultsAndBuildLess)
{
    std::vector<float> audio(128), shortAudio(64);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = (float) i / 128.0f;
    for (size_t i = 0; i < shortAudio.size(); ++i)
        shortAudio[i] = (float) i / 64.0f;
    struct Case
    {
        const char* model;
        std::vector<std::vector<float>> inputs, shortInputs;
        bool preparable;
    };
    const Case cases[] = {
        { "two_in.onnx", { { 1, 2, 3, 4 }, audio }, { { 1, 2, 3, 4 }, shortAudio }, true },
        { "audio_1_1_n.onnx", { audio }, { shortAudio }, true },
        // Dimensions besides the block length open: the building path serves it.
        { "three_dyn.onnx", { audio }, { shortAudio }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.model);
        auto prepared = load(c.model);
        // The same model without preparation serves as the reference for both the results and the
        // number of allocations.
        auto plain = load(c.model);
        ASSERT_TRUE(prepared->hasSession() && plain->hasSession());
        EXPECT_EQ(prepared->prepareBlockRun(128), c.preparable);
        EXPECT_EQ(prepared->hasPreparedBlockRun(128), c.preparable);
        // A prepared run is tied to its exact block length; preparing 128 says nothing about 64.
        EXPECT_FALSE(prepared->hasPreparedBlockRun(64));

        std::vector<std::vector<float>> a, b;
        // These first runs also give a and b their sizes, so that growing the output vectors need
        // not fall into the counted runs below.
        prepared->run(c.inputs, a);
        plain->run(c.inputs, b);
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a, b);

        sorvane::test::startCountingAllocations();
        prepared->run(c.inputs, a);
        const long preparedCount = sorvane::test::stopCountingAllocations();
        sorvane::test::startCountingAllocations();
        plain->run(c.inputs, b);
        const long plainCount = sorvane::test::stopCountingAllocations();
        EXPECT_EQ(a, b);
        // Without working counters both numbers mean nothing, and a model that could not be
        // prepared takes the same path as the plain one.
        if (sorvane::test::allocationCountingAvailable() && c.preparable)
            EXPECT_LT(preparedCount, plainCount);

        // Another block length takes the building path, and the prepared one still serves after it.
        prepared->run(c.shortInputs, a);
        plain->run(c.shortInputs, b);
        EXPECT_EQ(a, b);
        // Back at 128 samples after the shorter block: the results must still match, with nothing
        // left over from the 64-sample run.
        prepared->run(c.inputs, a);
        plain->run(c.inputs, b);
        EXPECT_EQ(a, b);
        EXPECT_EQ(prepared->hasPreparedBlockRun(128), c.preparable);
    }
}

TEST_F(OnnxModelTest, OutputsLongerOrShorterThanTheBlockAreNotPrepared)
{
    // Their output length shows only when the model runs: found while preparing, not in a block.
    for (const auto* name : { "longer", "shorter" })
    {
        SCOPED_TRACE(name);
        const auto bytes = sorvane::test::gear::modelBytes(name);
        OnnxModel prepared(bytes.getData(), bytes.getSize(), name);
        OnnxModel plain(bytes.getData(), bytes.getSize(), name);
        ASSERT_TRUE(prepared.hasSession() && plain.hasSession());
        // Preparing reports false instead of failing the model: the session stays usable, and the
        // runs below give the same output as a model that was never prepared.
        EXPECT_FALSE(prepared.prepareBlockRun(512));
        EXPECT_FALSE(prepared.hasPreparedBlockRun(512));

        std::vector<std::vector<float>> a, b;
        prepared.run({ std::vector<float>(512, 0.5f) }, a);
        plain.run({ std::vector<float>(512, 0.5f) }, b);
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a, b);
    }
}

// A model's declared shapes size the module's state tensors and run buffers: one that declares more
// than any gear needs (6.4 GB of state in a 200-byte file, a product past 2^64 that wraps, several
// tensors each within the cap that add up past the model's) is refused
// at load with a readable reason, before anything is sized from it.
TEST_F(OnnxModelTest, DeclaredShapesBeyondWhatGearNeedsAreRefusedAtLoad)
{
    struct Case
    {
        const char* file;
        bool loads;
    };
    const Case cases[] = {
        { "state_small.onnx", true },          { "state_one_large.onnx", true },
        { "state_40000x40000.onnx", false },   { "state_wraps_2e64.onnx", false },
        { "state_three_large.onnx", false },
    };
    for (const auto& c : cases)
    {
        auto m = load(c.file);
        EXPECT_EQ(m->hasSession(), c.loads) << c.file << ": " << m->getLastError();
        if (c.loads)
        {
            // An accepted model must have a positive element count for each input shape; -1 would
            // mean that the shape was refused.
            for (const auto& shape : m->getInputShapes())
                EXPECT_GT(OnnxModel::checkedElementCount(shape), 0) << c.file;
            continue;
        }
        EXPECT_TRUE(m->getLastError().startsWith("Error loading model: tensor \"")) << c.file << ": " << m->getLastError();
        EXPECT_TRUE(m->getLastError().contains("larger than any gear needs")) << m->getLastError();
        std::vector<std::vector<float>> outputs;
        // A refused model behaves like one without a session: running it leaves the empty outputs
        // empty.
        m->run({ std::vector<float>(64, 0.0f), std::vector<float>(64, 0.0f) }, outputs);
        EXPECT_TRUE(outputs.empty()) << c.file;
    }

    // Counted without overflow: each factor is checked against what is left of the cap.
    const std::int64_t big = std::int64_t { 1 } << 32;
    // 2^32 x 2^32 is 2^64, which would wrap to 0 in 64 bits and look harmless. Even with the
    // largest possible cap the answer must be -1.
    EXPECT_EQ(OnnxModel::checkedElementCount({ big, big, 16 }, std::numeric_limits<std::int64_t>::max()), -1);
    // A dimension of -1 is an open one and counts as 1, so 1 x 3 x 1 = 3. Other negative values,
    // such as the -2 below, make the whole shape invalid.
    EXPECT_EQ(OnnxModel::checkedElementCount({ -1, 3, -1 }), 3);
    EXPECT_EQ(OnnxModel::checkedElementCount({ 2, -2 }), -1);
}
