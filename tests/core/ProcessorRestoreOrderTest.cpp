#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"
#include "modules/ModuleIndexRegistry.h"
#include "support/GearPackages.h"
#include "support/GearSlots.h"
#include "support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

using sorvane::test::LoaderHold;
using sorvane::test::pumpUntil;

namespace
{
int indexOf(const juce::String& id)
{
    return ModuleIndexRegistry::getInstance().indexForId(id);
}

using sorvane::test::settle;

float raw(SorvaneAudioProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue(id)->load();
}

void setPlain(SorvaneAudioProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.apvts.getParameter(id);
    param->setValueNotifyingHost(param->getNormalisableRange().convertTo0to1(plain));
}

juce::String slotModuleId(SorvaneAudioProcessor& p, int slot)
{
    auto* m = p.slotChain.getSlot(slot).getActiveModule();
    return m != nullptr ? m->getModuleId() : juce::String();
}

// A bank with one song whose first preset has a chorus in slot 0, and a host project that selects
// that song but holds a flanger in slot 0 with its own knob.
struct Library
{
    Library()
    {
        SorvaneAudioProcessor setup;
        auto& pm = setup.presetManager;
        bank = pm.createBank();
        pm.selectBank(bank);
        if (pm.getSongIds(bank).isEmpty())
            pm.createSong(bank);
        song = pm.getSongIds(bank)[0];
        pm.selectSong(song);
        if (pm.getPresetIds(bank, song).isEmpty())
            pm.createPreset(bank, song);
        const auto preset = pm.getPresetIds(bank, song)[0];

        setPlain(setup, slotModuleParamId(0), (float) indexOf("builtin.chorus"));
        const auto file = pm.getPresetFile(bank, song, preset);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE(setup.apvts.copyState().createXml()->writeTo(file));

        setPlain(setup, slotModuleParamId(0), (float) indexOf("builtin.flanger"));
        setPlain(setup, slotKnobParamId(0, 1), knob);
        setup.getStateInformation(project);
    }

    unsigned bank = 0;
    unsigned song = 0;
    juce::MemoryBlock project;
    static constexpr float knob = 0.3f;
};
} // namespace

// Whatever the host, the editor or the library asked for before the host's last restore, the chain
// ends up with the restored gear and the tree with the restored values: a job queued for an earlier
// tree must neither install its gear after the restore's nor write its defaults or its preset over
// the restored values.
TEST(ProcessorRestoreOrder, TheLastRestoreWinsOverWhatWasQueuedBeforeIt)
{
    const Library library;
    juce::MemoryBlock firstProject;
    {
        SorvaneAudioProcessor source;
        setPlain(source, slotModuleParamId(0), (float) indexOf("builtin.delay"));
        source.getStateInformation(firstProject);
    }

    using Step = std::function<void(SorvaneAudioProcessor&)>;
    const Step restoreFirst = [&](SorvaneAudioProcessor& p)
    { p.setStateInformation(firstProject.getData(), (int) firstProject.getSize()); };
    const Step restoreLast = [&](SorvaneAudioProcessor& p)
    { p.setStateInformation(library.project.getData(), (int) library.project.getSize()); };
    const Step loadChorusPreset = [&](SorvaneAudioProcessor& p)
    {
        auto state = p.apvts.copyState().createCopy();
        state.getChildWithProperty("id", slotModuleParamId(0)).setProperty("value", indexOf("builtin.chorus"), nullptr);
        p.presetManager.applyState(state);
    };
    const Step pickChorus = [&](SorvaneAudioProcessor& p) { p.setSlotModuleIndex(0, indexOf("builtin.chorus")); };
    const Step changeSong = [&](SorvaneAudioProcessor& p) { p.onSongChanged(library.song, 0); };

    struct Case
    {
        const char* sequence;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a restore, a preset, a restore", {restoreFirst, loadChorusPreset, restoreLast}},
        {"gear picked, then a restore", {pickChorus, restoreLast}},
        {"a song change, then a restore", {changeSong, restoreLast}},
        {"a restore, a song change, a restore", {restoreFirst, changeSong, restoreLast}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sequence);
        SorvaneAudioProcessor p;
        p.prepareToPlay(96000.0, 256);
        ASSERT_TRUE(settle(p));
        p.presetManager.selectBank(library.bank);
        p.presetManager.selectSong(library.song);

        // Everything is asked for while a job holds the loader, as while heavy gear loads.
        LoaderHold hold(p);
        for (const auto& step : c.steps)
            step(p);
        hold.release();
        ASSERT_TRUE(settle(p));

        EXPECT_EQ((int) raw(p, slotModuleParamId(0)), indexOf("builtin.flanger"));
        EXPECT_EQ(slotModuleId(p, 0), "builtin.flanger");
        EXPECT_NEAR(raw(p, slotKnobParamId(0, 1)), Library::knob, 1.0e-6f);
        EXPECT_EQ(p.presetManager.currentSongId(), library.song);
    }
}

// A project saved by an older release lacks the parameters added since, and a damaged one may hold
// values that are not numbers: those take their defaults, whatever the instance held before the
// restore, and every value the project does hold is restored as it is. A value that is not a
// number once reached the gains and kept the "init" job from ever finishing. A number with a long
// exponent is read by its value (JUCE's own reader overflows an int on it).
TEST(ProcessorRestoreOrder, ValuesAProjectLacksOrHoldsAsNoNumberTakeTheirDefaults)
{
    juce::MemoryBlock chunk;
    {
        SorvaneAudioProcessor source;
        setPlain(source, "inputGain", -3.0f);
        setPlain(source, slotKnobParamId(1, 0), 0.25f);
        source.getStateInformation(chunk);
    }
    auto xml = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), (int) chunk.getSize());
    ASSERT_NE(xml, nullptr);
    const auto child = [&](const juce::String& id) { return xml->getChildByAttribute("id", id); };
    xml->removeChildElement(child("manualBpm"), true);
    xml->removeChildElement(child(slotKnobParamId(1, 2)), true);
    child(slotKnobParamId(1, 3))->removeAttribute("value");
    child("outputGain")->setAttribute("value", "nan");
    child(eqParamPrefix(4) + "output")->setAttribute("value", "inf");
    child(slotKnobParamId(1, 4))->setAttribute("value", "1e4294967296");
    child(slotKnobParamId(2, 0))->setAttribute("value", "0e9999999999");
    juce::MemoryBlock older;
    juce::AudioProcessor::copyXmlToBinary(*xml, older);

    SorvaneAudioProcessor p;
    setPlain(p, "manualBpm", 150.0f);
    setPlain(p, slotKnobParamId(1, 2), 0.9f);
    setPlain(p, slotKnobParamId(1, 3), 0.9f);
    setPlain(p, "outputGain", 6.0f);
    setPlain(p, eqParamPrefix(4) + "output", 4.0f);
    setPlain(p, slotKnobParamId(1, 4), 0.9f);
    setPlain(p, slotKnobParamId(2, 0), 0.9f);
    p.setStateInformation(older.getData(), (int) older.getSize());

    struct Expected
    {
        juce::String id;
        float value;
    };
    const Expected expected[] = {
        {"manualBpm", 120.0f},          {slotKnobParamId(1, 2), 0.5f},       {slotKnobParamId(1, 3), 0.5f},
        {"outputGain", 0.0f},           {eqParamPrefix(4) + "output", 0.0f}, {"inputGain", -3.0f},
        {slotKnobParamId(1, 0), 0.25f}, {slotKnobParamId(1, 4), 0.5f},       {slotKnobParamId(2, 0), 0.0f},
    };
    for (const auto& e : expected)
        EXPECT_NEAR(raw(p, e.id), e.value, 1.0e-5f) << e.id;
    EXPECT_FLOAT_EQ(p.slotChain.outputGain.load(), 1.0f);
    EXPECT_FLOAT_EQ(p.eqStores[4].outputDb.load(), 0.0f);
    ASSERT_TRUE(settle(p));
}

namespace
{
// "bank/song/preset" as the chunk names them.
std::string selectionIn(const juce::MemoryBlock& chunk)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), (int) chunk.getSize());
    if (xml == nullptr)
        return {};
    return (xml->getStringAttribute("currentBankId") + "/" + xml->getStringAttribute("currentSongId") + "/" +
            xml->getStringAttribute("currentPresetId"))
        .toStdString();
}

juce::MemoryBlock withSelection(const juce::MemoryBlock& chunk, const juce::StringArray& ids)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), (int) chunk.getSize());
    xml->setAttribute("currentBankId", ids[0]);
    xml->setAttribute("currentSongId", ids[1]);
    xml->setAttribute("currentPresetId", ids[2]);
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary(*xml, edited);
    return edited;
}
} // namespace

// A host that restores on its own thread may save again (an undo point, the project itself) before
// the message thread has had a turn: the save carries the restored library selection, not the one
// the restore replaced, and of two quick restores the last one's selection stays.
TEST(ProcessorRestoreOrder, ASaveRightAfterARestoreOnAHostThreadKeepsTheRestoredSelection)
{
    const Library library;
    const juce::StringArray restored{PresetManager::toHexId(library.bank), PresetManager::toHexId(library.song),
                                     "0007"};
    const juce::StringArray elsewhere{"7777", "0003", "0001"};
    const auto project = withSelection(library.project, restored);
    const auto otherProject = withSelection(library.project, elsewhere);

    struct Case
    {
        const char* sequence;
        std::vector<const juce::MemoryBlock*> restores; // the host's, one after the other
        juce::StringArray saved;
    };
    const Case cases[] = {
        {"one restore", {&project}, restored},
        {"two restores", {&otherProject, &project}, restored},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sequence);
        SorvaneAudioProcessor p;
        p.presetManager.selectBank(p.presetManager.createBank());
        juce::MemoryBlock saved;
        std::thread(
            [&]
            {
                for (const auto* chunk : c.restores)
                    p.setStateInformation(chunk->getData(), (int) chunk->getSize());
                p.getStateInformation(saved);
            })
            .join();
        EXPECT_EQ(selectionIn(saved), c.saved.joinIntoString("/").toStdString());

        ASSERT_TRUE(settle(p));
        juce::MemoryBlock later;
        p.getStateInformation(later);
        EXPECT_EQ(selectionIn(later), c.saved.joinIntoString("/").toStdString());
        EXPECT_EQ(p.presetManager.currentSongId(), library.song);
    }
}

// A project naming gear this machine lacks (a package not installed, a capture moved away) keeps
// naming it and its knobs through a restore and a save, so that the machine that has the gear plays
// it again.
TEST(ProcessorRestoreOrder, GearMissingHereStaysNamedThroughARestoreAndASave)
{
    namespace gear = sorvane::test::gear;
    gear::clearInstalledPackages();
    gear::installSystem({"amp.zolx"});
    const float knob = 0.8f;
    juce::MemoryBlock project;
    int amp = 0;
    {
        SorvaneAudioProcessor source;
        amp = indexOf("test.amp");
        ASSERT_GT(amp, 0);
        setPlain(source, slotModuleParamId(0), (float) amp);
        setPlain(source, slotKnobParamId(0, 0), knob);
        source.getStateInformation(project);
    }

    gear::clearInstalledPackages();
    juce::MemoryBlock savedHere;
    {
        SorvaneAudioProcessor p;
        ASSERT_FALSE(ModuleIndexRegistry::getInstance().isPresent(amp));
        p.prepareToPlay(48000.0, 256);
        ASSERT_TRUE(settle(p));
        p.setStateInformation(project.getData(), (int) project.getSize());
        ASSERT_TRUE(settle(p));
        EXPECT_EQ(slotModuleId(p, 0), "");
        p.getStateInformation(savedHere);
    }

    gear::installSystem({"amp.zolx"});
    SorvaneAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    p.setStateInformation(savedHere.getData(), (int) savedHere.getSize());
    ASSERT_TRUE(settle(p));
    EXPECT_EQ((int) raw(p, slotModuleParamId(0)), amp);
    EXPECT_NEAR(raw(p, slotKnobParamId(0, 0)), knob, 1.0e-6f);
    EXPECT_EQ(slotModuleId(p, 0), "test.amp") << p.getSlotLoadError(0);
    gear::clearInstalledPackages();
}

// A song change loads the song's preset once its gear is cached; a preset the user picks (or a bank
// change asks for) while that gear still loads is the later choice and stays.
TEST(ProcessorRestoreOrder, APresetPickedWhileASongLoadsStays)
{
    const Library library;
    SorvaneAudioProcessor p;
    auto& pm = p.presetManager;
    p.prepareToPlay(96000.0, 256);
    ASSERT_TRUE(settle(p));
    pm.selectBank(library.bank);
    const auto picked = pm.createPreset(library.bank, library.song);
    ASSERT_NE(picked, 0u);
    {
        SorvaneAudioProcessor setup;
        setPlain(setup, slotModuleParamId(0), (float) indexOf("builtin.delay"));
        ASSERT_TRUE(setup.apvts.copyState().createXml()->writeTo(pm.getPresetFile(library.bank, library.song, picked)));
    }

    LoaderHold hold(p);
    p.onSongChanged(library.song, 0);
    ASSERT_NE(pm.currentPresetId(), picked);
    ASSERT_TRUE(pm.loadPreset(picked));
    hold.release();
    ASSERT_TRUE(settle(p));

    EXPECT_EQ(pm.currentPresetId(), picked);
    EXPECT_EQ((int) raw(p, slotModuleParamId(0)), indexOf("builtin.delay"));
    EXPECT_EQ(slotModuleId(p, 0), "builtin.delay");
}

// A chunk of 200,000 entries that are no parameter of the layout (unknown ids, values that are no
// number, repeats of a real id, other elements): only what the layout knows stays in the parameter
// tree, which the window copies whenever it compares the sound with the saved preset, and the first
// entry of an id is the one restored.
TEST(ProcessorRestoreOrder, AChunkKeepsOnlyWhatTheParameterLayoutKnows)
{
    juce::MemoryBlock chunk;
    {
        SorvaneAudioProcessor source;
        setPlain(source, "inputGain", -3.0f);
        source.getStateInformation(chunk);
    }
    const auto xml = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), (int) chunk.getSize());
    ASSERT_NE(xml, nullptr);
    // The entries go in as text: JUCE appends a child element by walking all children before it.
    auto text = xml->toString(juce::XmlElement::TextFormat().withoutHeader()).toStdString();
    const auto close = text.rfind("</");
    ASSERT_NE(close, std::string::npos);
    std::string entries;
    for (int i = 0; i < 200000; ++i)
        entries += std::string("<") + (i % 4 == 3 ? "OTHER" : "PARAM") + " id=\"" +
                   (i % 4 == 0 ? std::string("inputGain") : "junk" + std::to_string(i)) + "\" value=\"" +
                   (i % 2 == 0 ? "-6" : "not a number") + "\"/>";
    text.insert(close, entries);
    const auto hostileXml = juce::parseXML(juce::String::fromUTF8(text.data(), (int) text.size()));
    ASSERT_NE(hostileXml, nullptr);
    ASSERT_GT(hostileXml->getNumChildElements(), 200000);
    juce::MemoryBlock hostile;
    juce::AudioProcessor::copyXmlToBinary(*hostileXml, hostile);

    SorvaneAudioProcessor p;
    p.setStateInformation(hostile.getData(), (int) hostile.getSize());
    EXPECT_LE(p.apvts.state.getNumChildren(), p.getParameters().size());
    EXPECT_NEAR(raw(p, "inputGain"), -3.0f, 1.0e-5f);
    EXPECT_FALSE(p.apvts.state.getChildWithProperty("id", "junk1").isValid());
    ASSERT_TRUE(settle(p));
}
