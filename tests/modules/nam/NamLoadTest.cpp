/*
 * Checks what the loader refuses and with which message, and what a loaded model reports and how
 * it starts. Most tests take a good capture, change one thing in its JSON, load the text and look
 * for a piece of the expected reason in the exception. Others go through NamEngine, which turns a
 * failed load into a false result and a line on standard error. The prewarm tests compare models
 * sample by sample, so the order of loads, resizes and renders on each model matters: every render
 * moves its state on.
 */
#include "modules/nam/NamEngine.h"
#include "modules/nam/NamModelLoader.h"
#include "support/TestSupport.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <limits>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace
{
const std::string fixtureDir = std::string(SORVANE_TEST_FIXTURES_DIR) + "/nam/";

nlohmann::json readJson(const std::string& name)
{
    std::ifstream in(fixtureDir + name);
    return nlohmann::json::parse(in);
}

// The scratch folder is made once, on the first call, and shared by later ones, so a repeated name
// replaces the earlier file.
std::string writeTemp(const std::string& text, const std::string& name)
{
    static const juce::File folder = sorvane::test::makeScratchFolder("namload");
    const auto file = folder.getChildFile(name);
    file.replaceWithText(text);
    return file.getFullPathName().toStdString();
}

// Turns the loader's exception into a text to search. A load that succeeds reaches the final
// return, and tests that expect success compare against that value.
std::string loadError(const std::string& text)
{
    try
    {
        halvek::nam::ModelLoader::loadText(text, {});
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "";
}

// All n zeros go in with one process call, even when n is above the prepared block size, so this
// relies on the model cutting long blocks itself. The model's state advances by n samples.
std::vector<float> renderZeros(halvek::nam::Model& m, int n)
{
    std::vector<float> in(static_cast<size_t>(n), 0.0f), out(static_cast<size_t>(n), 0.0f);
    m.process(in.data(), out.data(), n);
    return out;
}
} // namespace

TEST(NamLoad, UnusableCapturesGiveReadableReasons)
{
    struct Case
    {
        const char* what;
        std::function<void(nlohmann::json&)> edit;
        const char* expected;
    };
    // Each expected text is only a part of the message, chosen to tell its reason from the others.
    // The null appended to a full weight list must give the count message, not the type message,
    // which fixes the order of the two checks.
    const Case cases[] = {
        {"too old", [](auto& j) { j["version"] = "0.4.9"; }, "unsupported version 0.4.9"},
        {"newer minor", [](auto& j) { j["version"] = "0.8.0"; }, "unsupported version 0.8.0"},
        {"newer major", [](auto& j) { j["version"] = "1.0.0"; }, "unsupported version 1.0.0"},
        {"garbled version", [](auto& j) { j["version"] = "0.5"; }, "unreadable version"},
        {"Linear", [](auto& j) { j["architecture"] = "Linear"; }, "unsupported architecture \"Linear\""},
        {"ConvNet", [](auto& j) { j["architecture"] = "ConvNet"; }, "unsupported architecture \"ConvNet\""},
        {"one weight too many", [](auto& j) { j["weights"].push_back(0.5); }, "weight count mismatch"},
        {"one weight short", [](auto& j) { j["weights"].erase(j["weights"].size() - 1); }, "weight count mismatch"},
        {"no weights", [](auto& j) { j.erase("weights"); }, "missing \"weights\""},
        {"weights no list",
         [](auto& j) {
             // A braced list of pairs that start with a string becomes a JSON object in
             // nlohmann::json, so this stores an object where a list is required.
             j["weights"] = {{"a", 1}};
         },
         "missing \"weights\""},
        {"a weight no number", [](auto& j) { j["weights"][3] = "x"; },
         "\"weights\" holds a value that is not a number"},
        {"a weight no number, one too many", [](auto& j) { j["weights"].push_back(nullptr); },
         "weight count mismatch: the file has"},
        {"bad layer", [](auto& j) { j["config"]["layers"][0].erase("channels"); }, "channels"},
        {"mismatched arrays", [](auto& j) { j["config"]["layers"][1]["input_size"] = 5; }, "input_size"},
        {"absurd dilation", [](auto& j) { j["config"]["layers"][0]["dilations"][0] = 2000000000; }, "too large"},
        {"unknown activation", [](auto& j) { j["config"]["layers"][0]["activation"] = "Swish9"; },
         "unknown activation \"Swish9\""},
        {"wrong type in config", [](auto& j) { j["config"]["layers"][0]["dilations"][0] = "one"; },
         "bad WaveNet config"},
    };
    const auto base = readJson("wavenet.nam");
    for (const auto& c : cases)
    {
        // Every case edits a fresh copy, so the changes never add up and the reason found belongs
        // to one edit.
        auto j = base;
        c.edit(j);
        EXPECT_NE(loadError(j.dump()).find(c.expected), std::string::npos) << c.what << ": " << loadError(j.dump());
    }

    EXPECT_NE(loadError("{\"version\": \"0.5.4\", ").find("bad JSON"), std::string::npos);
    EXPECT_NE(loadError("[1, 2]").find("JSON object"), std::string::npos);

    auto container = readJson("slimmable_container.nam");
    // Only this submodel's rate changes; the disagreement with its siblings is what must be
    // refused, since 44100 alone is a valid rate.
    container["config"]["submodels"][2]["model"]["sample_rate"] = 44100;
    EXPECT_NE(loadError(container.dump()).find("mismatched sample rates"), std::string::npos);
}

TEST(NamLoad, CapturesBeyondWhatAnyCaptureHoldsAreRefused)
{
    for (const double rate : {1.0e30, 0.0, -48000.0, 7999.0, 768001.0})
    {
        auto j = readJson("wavenet.nam");
        j["sample_rate"] = rate;
        EXPECT_NE(loadError(j.dump()).find("bad \"sample_rate\""), std::string::npos) << rate;
    }

    // Each nested capture is read by a call of its own: the nesting is bounded before it recurses.
    const auto plain = readJson("wavenet.nam");
    // The loop runs maxNesting + 1 times and wraps the chain in one more capture each time. With a
    // limit of 4, that would be five wrappers around the innermost capture.
    auto chain = plain;
    for (int i = 0; i <= halvek::nam::ModelLoader::maxNesting; ++i)
    {
        auto outer = plain;
        outer["config"]["condition_dsp"] = chain;
        chain = outer;
    }
    EXPECT_NE(loadError(chain.dump()).find("nested"), std::string::npos) << loadError(chain.dump());
    // JSON nested beyond any capture is refused before the loader sees it.
    EXPECT_NE(loadError(std::string(100000, '[')).find("bad JSON"), std::string::npos);
}

// A config's numbers become ints and floats only within range, and the sizes they describe are
// counted in 64 bits and checked against the weights and a cap before anything is allocated: each
// of these once cast out of range, overflowed an int or asked for gigabytes.
TEST(NamLoad, ConfigNumbersAndSizesAreCheckedBeforeAnythingIsAllocated)
{
    // The text is put together by hand so that a config can carry number spellings such as 1e30
    // exactly as written, with any number of zero weights beside it.
    const auto lstm = [](const std::string& config, int weights)
    {
        std::string text = R"({"version": "0.5.4", "architecture": "LSTM", "config": )" + config + R"(, "weights": [)";
        for (int i = 0; i < weights; ++i)
            text += i == 0 ? "0" : ",0";
        return text + "]}";
    };
    const auto wavenet = [](const std::function<void(nlohmann::json&)>& edit)
    {
        auto j = readJson("wavenet.nam");
        edit(j);
        return j.dump();
    };
    struct Case
    {
        const char* what;
        std::string capture;
        const char* expected;
    };
    // Several cases sit where 32-bit arithmetic would go wrong. For hidden size 32768, 4 * 32768 *
    // 32769 is 4295098368, which wraps to 131072 in 32 bits: exactly the number of weights
    // supplied, so a wrapped count would look plausible. The bottleneck 4294967296 would become 0.
    // In the last case the layers need 363000 and 721800 weights and the head 301, which gives the
    // 1085101 in the message.
    const Case cases[] = {
        {"in_channels 1e30", wavenet([](auto& j) { j["config"]["in_channels"] = 1.0e30; }),
         "\"in_channels\" must be a whole number"},
        {"num_layers 1e30", lstm(R"({"num_layers": 1e30, "input_size": 1, "hidden_size": 3})", 71),
         "\"num_layers\" must be a whole number"},
        {"100000 layers", lstm(R"({"num_layers": 100000, "input_size": 1, "hidden_size": 3})", 1),
         "num_layers 1 to 1024, hidden_size 1 to 65536 and input_size 1 (got 100000, 3, 1)"},
        {"hidden size 65536 (64 GiB of gates)", lstm(R"({"num_layers": 1, "input_size": 1, "hidden_size": 65536})", 1),
         "capture too large"},
        {"hidden size 32768 (4·H·cols beyond int)",
         lstm(R"({"num_layers": 1, "input_size": 1, "hidden_size": 32768})", 131072), "capture too large"},
        {"65536 channels (16 GiB per tap)",
         wavenet(
             [](auto& j)
             {
                 // Both sides of the joint between the arrays change together; otherwise the
                 // input_size mismatch would be a reason to refuse the capture before its size
                 // matters.
                 j["config"]["layers"][0]["channels"] = 65536;
                 j["config"]["layers"][1]["input_size"] = 65536;
                 // Enough weights for the first convolution, so the next one is reached.
                 j["weights"] = std::vector<float>(70000, 0.0f);
             }),
         "capture too large"},
        {"a bottleneck beyond int", wavenet([](auto& j) { j["config"]["layers"][0]["bottleneck"] = 4294967296LL; }),
         "layer array's \"bottleneck\" must be a whole number"},
        {"a dilation that is no whole number", wavenet([](auto& j) { j["config"]["layers"][0]["dilations"][0] = 1.5; }),
         "a dilation must be a whole number"},
        {"weights short of a larger config", lstm(R"({"num_layers": 2, "input_size": 1, "hidden_size": 300})", 20),
         "weight count mismatch: the file has 20 weights, the configuration needs 1085101"},
    };
    for (const auto& c : cases)
        EXPECT_NE(loadError(c.capture).find(c.expected), std::string::npos) << c.what << ": " << loadError(c.capture);

    // The largest capture of the fixtures stays far below the cap, and loads.
    EXPECT_EQ(loadError(readJson("wavenet_a2_max.nam").dump()), "");
}

TEST(NamLoad, EngineReportsEveryFailedLoadOnStandardErrorAndHoldsNothing)
{
    auto j = readJson("wavenet.nam");
    j["architecture"] = "ConvNet";
    const auto convNet = writeTemp(j.dump(), "convnet.nam");
    // The suffix names a file that was never written, inside a folder that does exist, so opening
    // it is what fails.
    const auto missing = writeTemp("", "gone.nam") + ".missing";

    for (const auto& [path, reason] : {std::pair{convNet, std::string("unsupported architecture")},
                                       std::pair{missing, std::string("cannot open file")}})
    {
        // A new engine for each case makes sure that nothing from an earlier load can answer the
        // checks below.
        NamEngine engine;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(engine.load(path));
        const auto err = testing::internal::GetCapturedStderr();
        // Searching backwards from position 0 can match only at the very start, so this asks for
        // the message to begin with the prefix.
        EXPECT_EQ(err.rfind("[NAM] load FAILED for '" + path + "': ", 0), 0u) << err;
        EXPECT_NE(err.find(reason), std::string::npos) << err;
        EXPECT_FALSE(engine.isLoaded());
        EXPECT_EQ(engine.getSampleRate(), 0.0);
        // The 7 is a marker: an engine without a model must leave the output buffer as it found
        // it, neither silencing it nor copying the input.
        float x = 0.25f, y = 7.0f;
        engine.process(&x, &y, 1);
        EXPECT_EQ(y, 7.0f);
    }
}

TEST(NamLoad, RateAndRecommendedOutputComeFromTheFile)
{
    NamEngine engine;
    ASSERT_TRUE(engine.load(fixtureDir + "wavenet.nam"));
    EXPECT_EQ(engine.getSampleRate(), 48000.0);
    // -18 plus 20.020729 gives 2.020729 dB, the value repeated in the table below. Without a
    // loudness in the metadata the recommendation falls back to 0 dB.
    EXPECT_NEAR(engine.getRecommendedOutputDb(), -18.0f + 20.020729f, 1e-4f);

    struct Case
    {
        const char* what;
        std::function<void(nlohmann::json&)> edit;
        double rate;
        float outputDb;
    };
    const Case cases[] = {
        {"no sample_rate", [](auto& j) { j.erase("sample_rate"); }, 48000.0, 2.020729f},
        {"written as float", [](auto& j) { j["sample_rate"] = 48000.0; }, 48000.0, 2.020729f},
        {"no metadata", [](auto& j) { j.erase("metadata"); }, 48000.0, 0.0f},
        {"null loudness", [](auto& j) { j["metadata"]["loudness"] = nullptr; }, 48000.0, 0.0f},
        {"24 kHz kept as it is", [](auto& j) { j["sample_rate"] = 24000; }, 24000.0, 2.020729f},
        {"44.1 kHz", [](auto& j) { j["sample_rate"] = 44100; }, 44100.0, 2.020729f},
    };
    for (const auto& c : cases)
    {
        auto j = readJson("wavenet.nam");
        c.edit(j);
        auto m = halvek::nam::ModelLoader::loadText(j.dump(), {});
        EXPECT_EQ(m->getSampleRate(), c.rate) << c.what;
        EXPECT_NEAR(m->getRecommendedOutputDb(), c.outputDb, 1e-4f) << c.what;
    }
}

TEST(NamLoad, ACaptureAtARateThatDivides48kRunsItsOwnDilations)
{
    // Adapting the dilations to 48 kHz while the player also resamples would change the sound
    // twice: the samples must be those of the same weights at 48 kHz.
    auto j = readJson("wavenet.nam");
    // This model has to be built before the rate in j is edited, as it is the 48 kHz side of the
    // comparison.
    auto at48 = halvek::nam::ModelLoader::loadText(j.dump(), {});
    j["sample_rate"] = 24000;
    auto at24 = halvek::nam::ModelLoader::loadText(j.dump(), {});
    std::vector<float> in(2000), a(2000), b(2000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
    at48->process(in.data(), a.data(), 2000);
    at24->process(in.data(), b.data(), 2000);
    EXPECT_EQ(a, b);
    EXPECT_EQ(at24->getSampleRate(), 24000.0);
}

TEST(NamLoad, PrewarmSettlesWaveNetsAndResizingKeepsTheSettledState)
{
    for (const char* name : {"wavenet.nam", "wavenet_a2_max.nam", "slimmable_wavenet.nam"})
    {
        auto m = halvek::nam::ModelLoader::loadFile(fixtureDir + name, {});
        // The first sample after a prewarmed load is taken as the settled value. The 3000 zeros
        // that follow the resize must stay within 1e-6 of it; had the resize cleared the history,
        // the output would drift through the settling again.
        const auto settled = renderZeros(*m, 1)[0];
        m->setMaxBlockSize(37);
        const auto later = renderZeros(*m, 3000);
        for (const float y : later)
            ASSERT_NEAR(y, settled, 1e-6f) << name;

        // The counter-check: without prewarm the first sample must lie further away than that
        // tolerance, or the comparison above would prove nothing about prewarming.
        halvek::nam::LoadOptions cold;
        cold.prewarm = false;
        auto unsettled = halvek::nam::ModelLoader::loadFile(fixtureDir + name, cold);
        EXPECT_GT(std::fabs(renderZeros(*unsettled, 1)[0] - settled), 1e-6f) << name;
    }
}

TEST(NamLoad, LstmPrewarmIsExactlyHalfASecondOfZeros)
{
    halvek::nam::LoadOptions cold;
    cold.prewarm = false;
    // 24000 zeros are half a second at 48 kHz. Fed by hand to a cold model, they must leave it in
    // the very state a prewarmed load ends in, so the next 100 samples are compared for exact
    // equality.
    auto manual = halvek::nam::ModelLoader::loadFile(fixtureDir + "lstm.nam", cold);
    renderZeros(*manual, 24000);
    auto warmed = halvek::nam::ModelLoader::loadFile(fixtureDir + "lstm.nam", {});
    EXPECT_EQ(renderZeros(*manual, 100), renderZeros(*warmed, 100));

    // A cold start (learned initial state, no zeros) is not the prewarmed state.
    auto coldStart = halvek::nam::ModelLoader::loadFile(fixtureDir + "lstm.nam", cold);
    // New models are needed here because the two above have already moved on by 100 samples.
    auto warmed2 = halvek::nam::ModelLoader::loadFile(fixtureDir + "lstm.nam", {});
    EXPECT_NE(renderZeros(*coldStart, 1)[0], renderZeros(*warmed2, 1)[0]);

    // This model has played a sample since its load, so equality with a fresh load shows that the
    // reset discards what was played.
    warmed2->resetAndPrewarm();
    EXPECT_EQ(renderZeros(*warmed2, 100),
              renderZeros(*halvek::nam::ModelLoader::loadFile(fixtureDir + "lstm.nam", {}), 100));
}

// A capture that cannot play is refused at load with its reason, and a load never holds its thread
// once it is told to stop: a capture whose every sample costs far more than any amp capture (an LSTM
// of hidden size 1400 asked for 8 M multiply-adds per sample and a 45 s prewarm), one whose output
// is no finite number (every weight at the float maximum), and a load stopped from outside.
TEST(NamLoad, CapturesThatCannotPlayAreRefusedAtLoad)
{
    const auto lstmOfHidden = [](int hidden)
    {
        const auto H = static_cast<std::uint64_t>(hidden);
        // Gate matrix 4H(1 + H), then 4H biases and 2H initial states, then H head weights and one
        // bias. For H = 600 that is 1446601 weights. The cost in the expected message counts only
        // the products: 4 * 600 * 601 + 600 = 1443000. A wrong count here would bring up the
        // mismatch message instead.
        const auto weights = 4 * H * (1 + H) + 6 * H + H + 1;
        std::string text = R"({"version": "0.5.4", "architecture": "LSTM", "config": {"num_layers": 1, "input_size": 1,)"
                           R"( "hidden_size": )" + std::to_string(hidden) + R"(}, "weights": [0)";
        text.reserve(text.size() + 2 * weights + 4);
        for (std::uint64_t i = 1; i < weights; ++i)
            text += ",0";
        return text + "]}";
    };
    // The edited capture keeps its weight count and each weight is still a finite float, so only
    // running the model can show that the sums overflow.
    auto overflowing = readJson("wavenet.nam");
    for (auto& w : overflowing["weights"])
        w = std::numeric_limits<float>::max();

    struct Case
    {
        const char* what;
        std::string capture;
        const char* expected;
    };
    const Case cases[] = {
        {"LSTM of hidden size 600: 1.4 M multiply-adds per sample", lstmOfHidden(600),
         "capture too costly to play: it needs 1443000 multiply-adds per sample"},
        {"every weight at the float maximum", overflowing.dump(), "output is not a finite number"},
    };
    for (const auto& c : cases)
        EXPECT_NE(loadError(c.capture).find(c.expected), std::string::npos) << c.what << ": " << loadError(c.capture);

    // Within the cap, a larger LSTM than any in use still loads.
    EXPECT_EQ(loadError(lstmOfHidden(64)), "");

    // The flag is already set when the load begins, and the options hold only its address, so it
    // must outlive the loads that use it.
    const std::atomic<bool> stopped{true};
    halvek::nam::LoadOptions stopping;
    stopping.stop = &stopped;
    for (const char* name : {"lstm.nam", "wavenet.nam"})
    {
        try
        {
            halvek::nam::ModelLoader::loadFile(fixtureDir + name, stopping);
            ADD_FAILURE() << name << " loaded although its load was stopped";
        }
        catch (const std::exception& e)
        {
            EXPECT_NE(std::string(e.what()).find("load stopped"), std::string::npos) << e.what();
        }
    }
    // One engine goes through all four calls: a stopped load must not prevent a later one, and a
    // stopped prewarm must not prevent the next from completing.
    NamEngine engine;
    EXPECT_FALSE(engine.load(fixtureDir + "lstm.nam", {}, &stopped));
    EXPECT_TRUE(engine.load(fixtureDir + "lstm.nam", {}));
    EXPECT_FALSE(engine.resetAndPrewarm(&stopped));
    EXPECT_TRUE(engine.resetAndPrewarm());
}
