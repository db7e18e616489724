/*
 * Checks the parameters that a SorvaneAudioProcessor shows to a host: their ids and order, ranges,
 * defaults and names, and the conversion between values and text in both directions. One processor
 * is built before the first test and shared by them all, so a test that writes a value or a name
 * puts the old state back at its end. Values travel in two scales: the host side is normalised to
 * 0..1, while expectations are mostly in plain units, reached through each parameter's
 * NormalisableRange. One test also renames a parameter on a second thread while reading its name
 * on the first.
 */
#include "core/DynamicNameFloatParameter.h"
#include "core/ModuleSelectParameter.h"
#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"
#include "modules/ModuleIndexRegistry.h"
#include "support/LayoutProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
class ParameterLayout : public testing::Test
{
protected:
    static void SetUpTestSuite() { processor = new SorvaneAudioProcessor(); }
    static void TearDownTestSuite()
    {
        delete processor;
        processor = nullptr;
    }

    // A missing id is recorded as a failure but does not end the test, because EXPECT_NE carries
    // on and the null pointer is returned. Tests that go on to use the pointer therefore assert on
    // it themselves.
    static juce::RangedAudioParameter* param(const juce::String& id)
    {
        auto* p = processor->apvts.getParameter(id);
        EXPECT_NE(p, nullptr) << id;
        return p;
    }

    // An index outside the list gives a null entry, since JUCE's Array returns a default value
    // there, and so an empty string. A wrong index thus shows up as a failed comparison and not as
    // a crash.
    static juce::String idAt(int index)
    {
        auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*>(processor->getParameters()[index]);
        return p != nullptr ? p->paramID : juce::String();
    }

    static inline SorvaneAudioProcessor* processor = nullptr;
};
} // namespace

TEST_F(ParameterLayout, Holds454ParametersInListenedOrder)
{
    const auto& params = processor->getParameters();
    // Indices 6 to 453 make 448 entries, from the first slot's module to the last slot's EQ
    // output.
    ASSERT_EQ(params.size(), 454);
    EXPECT_EQ(idAt(0), "inputGain");
    EXPECT_EQ(idAt(6), "slot0Module");
    EXPECT_EQ(idAt(453), "slot7_eq_output");

    const auto& ids = listenedParamIds();
    ASSERT_EQ(ids.size(), 454);
    // The two lists are compared position by position. One inserted or moved id shifts those after
    // it, so the loop stops at the first mismatch, which is the place to look.
    for (int i = 0; i < ids.size(); ++i)
        ASSERT_EQ(idAt(i), ids[i]) << "at " << i;

    EXPECT_EQ(presetExcludedParamIds(),
              juce::StringArray({ "qualityMode", "loadMode", "inputGain", "outputGain", "manualBpm" }));
}

TEST_F(ParameterLayout, RangesDefaultsNamesAndVersionHints)
{
    // One row per parameter. Range and default are in plain units such as dB or Hz, not in 0..1.
    struct Case
    {
        const char* id;
        const char* name;
        float start, end, interval, skew, defaultPlain;
        const char* label;
        int version;
        const char* nameOfEmptySlot = nullptr; // what a new processor shows while the slot is empty
    };
    // Gives the names as laid out, for comparison with the shared processor, where the knobs,
    // buttons and switches of an empty slot show "---" instead. Slot 2's knob 4 is "S2: Knob 4"
    // here and "S2: ---" there.
    sorvane::test::LayoutProcessor layout;
    const Case cases[] = {
        { "inputGain", "Input Gain", -100, 30, 0.1f, 1, 0, "dB", 1 },
        { "outputGain", "Output Gain", -100, 30, 0.1f, 1, 0, "dB", 1 },
        { "activeSlotCount", "Active Slots", 1, 8, 1, 1, 6, "", 2 },
        { "manualBpm", "Manual BPM", 20, 300, 0.1f, 1, 120, "", 2 },
        { "slot0Module", "S0: Module", 0, 127, 1, 1, 0, "", 2 },
        { "slot3InGain", "S3: In Gain", 0, 1, 0.01f, 1, 0.5f, "", 2 },
        { "slot7OutGain", "S7: Out Gain", 0, 1, 0.01f, 1, 0.5f, "", 2 },
        { "slot2_k4", "S2: Knob 4", 0, 1, 0.01f, 1, 0.5f, "", 2, "S2: ---" },
        { "slot2_b0", "S2: Button 0", 0, 1, 0.01f, 1, 0, "", 2, "S2: ---" },
        { "slot5_s3", "S5: Switch 3", 0, 1, 0.01f, 1, 0, "", 2, "S5: ---" },
        { "slot0_eq_b0_freq", "S0: EQ B1 Freq", 20, 20000, 1, 0.22990455f, 80, "", 3 },
        { "slot0_eq_b5_freq", "S0: EQ B6 Freq", 20, 20000, 1, 0.22990455f, 12000, "", 3 },
        { "slot4_eq_b2_gain", "S4: EQ B3 Gain", -24, 24, 0.1f, 1, 0, "", 3 },
        { "slot6_eq_b3_q", "S6: EQ B4 Q", 0.1f, 10, 0.001f, 0.27553090f, 0.707f, "", 3 },
        { "slot7_eq_output", "S7: EQ Output", -12, 12, 0.1f, 1, 0, "", 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        auto* p = param(c.id);
        ASSERT_NE(p, nullptr);
        auto* laidOut = layout.apvts.getParameter(c.id);
        ASSERT_NE(laidOut, nullptr);
        EXPECT_EQ(laidOut->getName(100), c.name);
        EXPECT_EQ(p->getName(100), c.nameOfEmptySlot != nullptr ? c.nameOfEmptySlot : c.name);
        EXPECT_EQ(p->getLabel(), c.label);
        EXPECT_EQ(p->getVersionHint(), c.version);
        const auto& r = p->getNormalisableRange();
        EXPECT_FLOAT_EQ(r.start, c.start);
        EXPECT_FLOAT_EQ(r.end, c.end);
        EXPECT_FLOAT_EQ(r.interval, c.interval);
        EXPECT_FLOAT_EQ(r.skew, c.skew);
        // The default is held normalised, so it is converted back first. For the input gain, 0 dB
        // in -100..30 is 100 / 130, about 0.769.
        EXPECT_NEAR(r.convertFrom0to1(p->getDefaultValue()), c.defaultPlain, 1e-3f);
        // Of the rows above, only slot0Module may be a meta parameter. This line does not demand
        // that it is one; ModuleParameterTextFollowsTheIndexStore does.
        EXPECT_FALSE(p->isMetaParameter() && juce::String(c.id) != "slot0Module");
    }

    // The two skews are the centres 1000 Hz and 0.9.
    EXPECT_NEAR(param("slot0_eq_b0_freq")->getNormalisableRange().convertFrom0to1(0.5f), 1000.0f, 0.5f);
    // A skew that puts a centre at 0.5 is ln 0.5 / ln((centre - start) / (end - start)). For Q
    // this is ln 0.5 / ln(0.8 / 9.9), about 0.2755, the skew in the table.
    EXPECT_NEAR(param("slot0_eq_b0_q")->getNormalisableRange().convertFrom0to1(0.5f), 0.9f, 1e-3f);
}

TEST_F(ParameterLayout, ChoicesAndSwitches)
{
    auto* quality = dynamic_cast<juce::AudioParameterChoice*>(param("qualityMode"));
    ASSERT_NE(quality, nullptr);
    EXPECT_EQ(quality->choices, juce::StringArray({ "LITE", "PRO" }));
    EXPECT_EQ(quality->getIndex(), 0);

    auto* load = dynamic_cast<juce::AudioParameterChoice*>(param("loadMode"));
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->choices, juce::StringArray({ "Bank", "Song", "Preset", "All" }));
    EXPECT_EQ(load->getIndex(), 1);

    // Indices into the choices checked below: band 0 is a Low Cut, bands 1 to 4 are Bells and band
    // 5 is a High Cut.
    const int defaultTypes[6] = { 0, 2, 2, 2, 2, 4 };
    // Ids count the bands from 0 while the displayed names count from 1, so b0 is shown as "EQ
    // B1".
    for (int b = 0; b < 6; ++b)
    {
        auto* type = dynamic_cast<juce::AudioParameterChoice*>(param("slot1_eq_b" + juce::String(b) + "_type"));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->choices, juce::StringArray({ "Low Cut", "Low Shelf", "Bell", "High Shelf", "High Cut" }));
        EXPECT_EQ(type->getIndex(), defaultTypes[b]) << b;
        auto* on = dynamic_cast<juce::AudioParameterBool*>(param("slot1_eq_b" + juce::String(b) + "_on"));
        ASSERT_NE(on, nullptr);
        EXPECT_FALSE(on->get());
    }
    auto* enable = dynamic_cast<juce::AudioParameterBool*>(param("slot3Enable"));
    ASSERT_NE(enable, nullptr);
    EXPECT_TRUE(enable->get());
    EXPECT_EQ(enable->getName(100), "S3: Enable");
}

TEST_F(ParameterLayout, DynamicParameterTextConversions)
{
    auto* knob = dynamic_cast<DynamicNameFloatParameter*>(param("slot0_k0"));
    auto* slots = dynamic_cast<DynamicNameFloatParameter*>(param("activeSlotCount"));
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(slots, nullptr);

    // The maximum length of 2 does not shorten the value text: all four characters come back.
    // Names, in contrast, are cut.
    EXPECT_EQ(knob->getText(0.5f, 2), "0.50");
    EXPECT_EQ(knob->getText(0.0f, 100), "0.00");
    EXPECT_EQ(slots->getText(slots->getNormalisableRange().convertTo0to1(6.0f), 100), "6");
    // Typed numbers are plain values, limited to the range before they are normalised: 3.7 ends at
    // the knob's maximum of 1.
    EXPECT_FLOAT_EQ(knob->getValueForText("3.7"), 1.0f);
    EXPECT_FLOAT_EQ(knob->getValueForText("abc"), 0.0f);
    EXPECT_FLOAT_EQ(knob->getValueForText("0.25"), 0.25f);
    EXPECT_FLOAT_EQ(slots->getValueForText("8"), 1.0f);

    // The steps follow from the interval, both ends counted: (8 - 1) / 1 + 1 = 8 for the slot
    // count and 1 / 0.01 + 1 = 101 for the knob.
    EXPECT_EQ(slots->getNumSteps(), 8);
    EXPECT_EQ(knob->getNumSteps(), 101);
    EXPECT_TRUE(knob->isDiscrete());

    // The value is stored unchanged; the name is cut to the host's length.
    knob->setValue(0.123f);
    // Snapping to the knob's interval of 0.01 would give 0.12 here.
    EXPECT_FLOAT_EQ(knob->getValue(), 0.123f);
    EXPECT_EQ(knob->getName(6), "S0: --"); // "S0: ---", the name of an empty slot's knob
    knob->setValue(knob->getDefaultValue());
}

TEST_F(ParameterLayout, RenamingWhileTheHostReadsTheNameIsSafe)
{
    auto* knob = dynamic_cast<DynamicNameFloatParameter*>(param("slot6_k1"));
    ASSERT_NE(knob, nullptr);
    // The old name is kept for two reasons: reads before the first rename still return it, and it
    // is restored at the end.
    const juce::String a = "S6: Gain of a rather long parameter name", b = "S6: Bass", before = knob->getName(1024);
    std::atomic<bool> stop { false }, reading { false };
    std::thread writer([&]
    {
        // On a busy machine the writer could otherwise finish before the first read.
        while (!reading)
            std::this_thread::yield();
        for (int i = 0; i < 20000; ++i)
            knob->setDisplayName((i & 1) ? a : b);
        stop = true;
    });
    int reads = 0;
    // At least one read, even when the writer is done before this thread gets going.
    do
    {
        const auto name = knob->getName(1024);
        // Releases the writer, which spins until this is set. Setting it after the read guarantees
        // that one read comes before the first rename.
        reading = true;
        ASSERT_TRUE(name == a || name == b || name == before) << name;
        ++reads;
    } while (!stop);
    // The loop ends only after stop is set, so the last rename is already done. The join is still
    // needed, as destroying a joinable std::thread terminates the program.
    writer.join();
    knob->setDisplayName(before);
    EXPECT_GT(reads, 0);
}

TEST_F(ParameterLayout, ModuleParameterTextFollowsTheIndexStore)
{
    auto* module = dynamic_cast<ModuleSelectParameter*>(param("slot0Module"));
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(module->isMetaParameter());
    const auto& range = module->getNormalisableRange();
    // getText() takes a normalised value, so an index is first divided over 0..127: 13 becomes
    // about 0.102.
    const auto norm = [&](float index) { return range.convertTo0to1(index); };

    // The processor's construction indexed the thirteen built-ins from 1.
    EXPECT_EQ(module->getText(0.0f, 100), "None");
    EXPECT_EQ(module->getText(norm(1), 100), "Simple Delay");
    EXPECT_EQ(module->getText(norm(13), 100), "412x212");
    // An index without gear reads "---", which keeps it apart from index 0, "None".
    EXPECT_EQ(module->getText(norm(99), 100), "---");

    struct Case
    {
        const char* text;
        float index;
    };
    // Names match in any letter case, and digits count as an index only when they are the whole
    // text: "12" gives 12 but "12a" gives 0.
    const Case cases[] = {
        { "", 0 },          { "none", 0 },     { "NONE", 0 },   { "chorus", 2 },
        { "Hall Reverb", 6 }, { "12", 12 },    { "12a", 0 },    { "no such gear", 0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(range.convertFrom0to1(module->getValueForText(c.text)), c.index, 1e-4f) << c.text;
}

TEST_F(ParameterLayout, ModuleParameterNeverClampsAnIndexAbove127OntoOtherGear)
{
    auto* module = dynamic_cast<ModuleSelectParameter*>(param("slot1Module"));
    ASSERT_NE(module, nullptr);
    const auto& range = module->getNormalisableRange();
    // Index 3 differs from both 0 and 127, so the check below can tell a kept choice from a reset
    // or a clamped one.
    module->setValueNotifyingHost(range.convertTo0to1(3.0f));
    const float current = module->getValue();

    // Typed digits beyond the range keep the current choice instead of turning into index 127.
    EXPECT_FLOAT_EQ(module->getValueForText("130"), current);
    // 127 is the last index in range and is still taken as typed: 127 / 127 = 1.
    EXPECT_FLOAT_EQ(module->getValueForText("127"), 1.0f);
    // Back to index 0, since the processor is shared with the other tests.
    module->setValueNotifyingHost(0.0f);
}

TEST_F(ParameterLayout, EveryParameterReadsHostTextAsAValueInsideItsRange)
{
    // Texts a host or a guitarist may hand over: none may leave a parameter outside 0..1 or not a number.
    const char* texts[] = { "nan", "NaN", "-nan", "inf", "-inf", "-inf dB", "1e40", "-1e40", "",
                            "abc", "-0", " 3 ", "2,5", "250ms", "1.2 kHz" };
    for (auto* p : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        ASSERT_NE(ranged, nullptr);
        for (auto* text : texts)
        {
            const float v = ranged->getValueForText(text);
            // The result is normalised whatever the parameter's own range is, so the same limits
            // fit them all. "1e40" is beyond the largest float, about 3.4e38, and would turn
            // infinite if merely narrowed.
            EXPECT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f)
                << ranged->paramID << " \"" << text << "\" gives " << v;
        }
    }
}

TEST_F(ParameterLayout, ValueTextReadsBackToTheSameValue)
{
    // The module parameter is left out: its text is a gear name that only the index store resolves.
    for (auto* p : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        ASSERT_NE(ranged, nullptr);
        if (dynamic_cast<ModuleSelectParameter*>(ranged) != nullptr)
            continue;
        const auto& range = ranged->getNormalisableRange();
        // A range without an interval would leave a tolerance of zero, so a millionth of its span
        // stands in. The input gain keeps its 0.1, as 130 * 1e-6 is far smaller.
        const float step = juce::jmax(range.interval, (range.end - range.start) * 1.0e-6f);
        for (const float v : { 0.0f, 1.0f, ranged->getDefaultValue(), 0.25f, 0.52f, 0.73f })
        {
            const auto text = ranged->getText(v, 1024);
            const float want = ranged->convertFrom0to1(v);
            const float got = ranged->convertFrom0to1(ranged->getValueForText(text));
            // Both values were snapped to the interval by convertFrom0to1(), so different ones lie
            // at least about a step apart. Allowing 0.51 of a step absorbs float error but not a
            // neighbouring value: for an EQ gain with interval 0.1 the limit is 0.051.
            EXPECT_LE(std::abs(got - want), step * 0.51f)
                << ranged->paramID << " at " << v << " shows \"" << text << "\", read back as " << got;
        }
    }
}
