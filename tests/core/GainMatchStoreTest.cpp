#include "core/FakeModules.h"
#include "core/GainMatchStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using ScaleModule = sorvane::test::GainModule;

TEST(GainMatch, KeysCarryTheRateExceptAt96k)
{
    EXPECT_EQ(gainMatchKey("amp", 96000.0), "amp");
    EXPECT_EQ(gainMatchKey("amp", 48000.0), "amp@48000");
    EXPECT_EQ(gainMatchKey("nam:Plexi", 47999.6), "nam:Plexi@48000");
}

TEST(GainMatch, MeasurementBringsTheProbeBackToMinus18AndIsLimited)
{
    struct Case
    {
        float gain;
        float expectedDb;
    };
    const Case cases[] = {
        { 1.0f, 0.0f },                          // the probe itself is at -18 dBFS
        { std::pow(10.0f, 12.0f / 20.0f), -12.0f }, // -6 dBFS out
        { 0.0f, 12.0f },                         // silence: the +12 dB limit
        { 100.0f, -18.0f },                      // louder than 0 dBFS: the -18 dB limit
        { std::numeric_limits<float>::infinity(), -18.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f }, // nothing measurable: the gear keeps unity
    };
    // A short window of the probe does not hold whole periods of every sine, so its level is
    // -18 dBFS within a fraction of a dB.
    for (const auto& c : cases)
    {
        ScaleModule m(c.gain);
        for (double rate : { 48000.0, 96000.0 })
            EXPECT_NEAR(measureGainMatchDb(m, 256, rate), c.expectedDb, 0.3f) << c.gain << " @ " << rate;
    }
}

TEST(GainMatch, StoreSavesFormat2InKeyOrderAndMigratesOldFiles)
{
    const auto folder = sorvane::test::makeScratchFolder("gainmatch");
    const auto file = folder.getChildFile("sub").getChildFile("gainmatch.json");
    {
        GainMatchStore store(file);
        EXPECT_FALSE(store.contains("b"));
        EXPECT_FLOAT_EQ(store.linearGain("b"), 1.0f);
        store.setDb("b", -6.0f);
        store.setDb("a@48000", 3.5f);
        EXPECT_NEAR(store.linearGain("b"), 0.501187f, 1e-5f);
    }
    const auto text = file.loadFileAsString();
    EXPECT_FALSE(text.containsChar('\n'));
    EXPECT_TRUE(text.startsWith("{\"__format\": 2, \"a@48000\": 3.5, \"b\": -6")) << text;
    {
        GainMatchStore reread(file);
        float dB = 0;
        ASSERT_TRUE(reread.lookupDb("a@48000", dB));
        EXPECT_FLOAT_EQ(dB, 3.5f);
    }

    file.replaceWithText(R"({"__format":1,"a":2.0,"a@48000":5.0})");
    GainMatchStore migrated(file);
    EXPECT_TRUE(migrated.contains("a"));
    EXPECT_FALSE(migrated.contains("a@48000"));
    const auto json = juce::JSON::parse(file.loadFileAsString());
    EXPECT_EQ((int) json["__format"], 2);
    EXPECT_FALSE(json.hasProperty("a@48000"));

    for (const char* bad : {"not json", "[1,2]", "", "{\"a\": 1, \"__format\": 1e76}"})
    {
        file.replaceWithText(bad);
        GainMatchStore broken(file);
        EXPECT_FALSE(broken.contains("a"));
    }

    // Numbers no measurement writes: a format beyond any int, gains outside -18 .. 12 dB. (Numbers
    // beyond a float make the whole file unreadable, as above.)
    file.replaceWithText(R"({"__format":3e9,"a@48000":2.0,"loud":1e30,"quiet":-19,"edge":12})");
    GainMatchStore checked(file);
    float dB = 0;
    EXPECT_TRUE(checked.lookupDb("a@48000", dB));
    EXPECT_FALSE(checked.contains("loud"));
    EXPECT_FALSE(checked.contains("quiet"));
    EXPECT_TRUE(checked.lookupDb("edge", dB));
    EXPECT_FLOAT_EQ(dB, 12.0f);
}

// The standalone and a DAW's instance measure into one file, each having read it before the other's
// measurement: neither write drops what the other measured.
TEST(GainMatch, AnotherProcessesMeasurementsAreKeptWhenThisOneWrites)
{
    const auto file = sorvane::test::makeScratchFolder("gainmatch-shared").getChildFile("gainmatch.json");
    GainMatchStore here(file), there(file);
    there.setDb("theirs", 2.0f);
    here.setDb("mine", -3.0f);
    EXPECT_TRUE(here.contains("theirs"));
    // Taking turns, each right after its own save: a store that saved last must still see the
    // other's write, also within the same second and at the same size.
    for (int turn = 0; turn < 6; ++turn)
    {
        auto& writer = turn % 2 == 0 ? there : here;
        auto& other = turn % 2 == 0 ? here : there;
        writer.setDb("turn" + juce::String(turn), (float) turn);
        other.setDb("after" + juce::String(turn), -1.0f);
        EXPECT_TRUE(other.contains("turn" + juce::String(turn))) << turn;
    }
    GainMatchStore later(file);
    float dB = 0.0f;
    ASSERT_TRUE(later.lookupDb("theirs", dB));
    EXPECT_FLOAT_EQ(dB, 2.0f);
    ASSERT_TRUE(later.lookupDb("mine", dB));
    EXPECT_FLOAT_EQ(dB, -3.0f);
    for (int turn = 0; turn < 6; ++turn)
        EXPECT_TRUE(later.contains("turn" + juce::String(turn)) && later.contains("after" + juce::String(turn)));
}

namespace
{
// Gear that starts dry and fades to its wet gain over 30 ms, as a fresh neural instance does.
class FadingModule : public ScaleModule
{
public:
    FadingModule(float wetGain, double rate) : ScaleModule(wetGain), fadeLength(std::max(1, (int) (rate * 0.03f))) {}
    void process(float** ch, int numChannels, int numSamples) override
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float g = done >= fadeLength ? gain : 1.0f + (gain - 1.0f) * (float) done / (float) fadeLength;
            for (int c = 0; c < numChannels; ++c)
                ch[c][i] *= g;
            done = std::min(done + 1, fadeLength);
        }
    }
    int fadeLength;
    int done = 0;
};
} // namespace

TEST(GainMatch, AFreshInstanceIsMeasuredAfterItsDryToWetFade)
{
    const float wet = 0.5f; // -6 dB: +6 dB of make-up
    for (double rate : { 48000.0, 96000.0 })
        for (int block : { 64, 128, 256 })
        {
            FadingModule settled(wet, rate);
            EXPECT_NEAR(measureGainMatchDb(settled, block, rate, gainMatchSettleSamples(rate)), 6.02f, 0.3f)
                << rate << " / " << block;
        }
    // Without the settling the fade shows in the measured half at 96 kHz and a 128 block.
    FadingModule fresh(wet, 96000.0);
    EXPECT_LT(measureGainMatchDb(fresh, 128, 96000.0), 5.0f);
}

// A table that does not read holds the user's measurements all the same: it is kept aside as it
// was, and the next measurement starts a fresh table beside it.
TEST(GainMatch, ADamagedTableIsKeptAside)
{
    const std::string damaged[] = { "{\"amp\": 2.0, \"cab\": ", "[1,2]", "", "{\"amp\": 1e76}" };
    for (const auto& text : damaged)
    {
        SCOPED_TRACE(text);
        const auto folder = sorvane::test::makeScratchFolder("gainmatch-damaged");
        const auto file = folder.getChildFile("gainmatch.json");
        // An empty text makes an empty file (JUCE deletes a file replaced with no bytes).
        ASSERT_TRUE(text.empty() ? file.create().wasOk() : file.replaceWithData(text.data(), text.size()));
        GainMatchStore store(file);
        EXPECT_FALSE(store.contains("amp"));
        store.setDb("b", -6.0f);

        const auto asides = folder.findChildFiles(juce::File::findFiles, false, "gainmatch.json.bad-*");
        ASSERT_EQ(asides.size(), 1);
        juce::MemoryBlock kept;
        ASSERT_TRUE(asides[0].loadFileAsData(kept));
        EXPECT_EQ(kept.toString().toStdString(), text);
        EXPECT_TRUE(GainMatchStore(file).contains("b"));
        EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, "gainmatch.json.bad-*").size(), 1);
    }
}

// A measurement saves the whole table in the text JUCE's JSON writer gives an object on one line
// (names that need escaping included), also when the table holds 250,000 gear (a hostile file's
// shape, which took seconds to save while the writer built JUCE objects).
TEST(GainMatch, AMeasurementSavesTheWholeTableAsJuceWritesIt)
{
    const auto folder = sorvane::test::makeScratchFolder("gainmatch-save");
    const auto small = folder.getChildFile("small.json");
    {
        GainMatchStore store(small);
        store.setDb("nam:Plexi \"68\"@48000", -3.25f);
        store.setDb(juce::String::fromUTF8("nam:Fu\xc3\x9f\\Amp\t"), 11.5f);
        store.setDb("amp", 0.1f);
    }
    auto* expected = new juce::DynamicObject();
    expected->setProperty("__format", 2);
    expected->setProperty("amp", 0.1f);
    expected->setProperty(juce::String::fromUTF8("nam:Fu\xc3\x9f\\Amp\t"), 11.5f);
    expected->setProperty("nam:Plexi \"68\"@48000", -3.25f);
    EXPECT_EQ(small.loadFileAsString(), juce::JSON::toString(juce::var(expected), true, 15));

    const auto large = folder.getChildFile("gainmatch.json");
    const int count = 250000;
    std::string table = "{\"__format\": 2";
    for (int i = 0; i < count; ++i)
        table += ", \"" + std::to_string(i) + "\": -3.5";
    ASSERT_TRUE(large.replaceWithText(table + "}"));
    GainMatchStore store(large);
    store.setDb("measured", 2.0f);

    GainMatchStore reread(large);
    float dB = 0.0f;
    for (const auto* key : { "0", "160000", "249999" })
    {
        EXPECT_TRUE(reread.lookupDb(key, dB)) << key;
        EXPECT_FLOAT_EQ(dB, -3.5f) << key;
    }
    EXPECT_TRUE(reread.lookupDb("measured", dB));
    EXPECT_FLOAT_EQ(dB, 2.0f);
    EXPECT_EQ(juce::StringArray::fromTokens(large.loadFileAsString(), ",", "\"").size(), count + 2);
}
