#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"
#include "gearpack/DynamicModule.h"
#include "modules/ModuleIndexRegistry.h"
#include "storage/Folders.h"
#include "support/GearPackages.h"
#include "support/GearSlots.h"
#include "support/PresetPlaces.h"
#include "support/ProcessorBlocks.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <thread>

using sorvane::test::settle;
using sorvane::test::slotGearId;

namespace
{
namespace gear = sorvane::test::gear;

int indexOf(const juce::String& id)
{
    return ModuleIndexRegistry::getInstance().indexForId(id);
}

void writeImpulse(const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    juce::AudioBuffer<float> ir(1, 64);
    ir.clear();
    ir.setSample(0, 0, 0.8f);
    ir.setSample(0, 9, 0.3f);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), 48000.0, 1, 24, {}, 0));
    ASSERT_NE(writer, nullptr);
    writer->writeFromAudioSampleBuffer(ir, 0, ir.getNumSamples());
}

// The user's own capture and impulse response and an installed gear package, each given a stable
// index by the processor that scans for them first.
struct UserGear
{
    UserGear()
    {
        gear::clearInstalledPackages();
        gear::installSystem({"amp.zolx"});
        halvek::folders::namFolder().createDirectory();
        EXPECT_TRUE(juce::File(juce::String(SORVANE_TEST_FIXTURES_DIR) + "/nam/lstm.nam")
                        .copyFileTo(halvek::folders::namFolder().getChildFile("Lead.nam")));
        writeImpulse(halvek::folders::irFolder().getChildFile("Room.wav"));
        SorvaneAudioProcessor indexer;
    }
    ~UserGear()
    {
        gear::clearInstalledPackages();
        halvek::folders::namFolder().getChildFile("Lead.nam").deleteFile();
        halvek::folders::irFolder().getChildFile("Room.wav").deleteFile();
    }
};

struct Snapshot
{
    std::map<juce::String, float> values;       // every parameter, in its own units
    std::map<juce::String, juce::String> shown; // every parameter's name and value as a host shows them
    std::array<juce::String, 8> gear;           // the id of each slot's gear
    std::array<std::vector<float>, 8> knobs;    // the values the gear itself holds
    std::array<int, 8> gearQuality{};           // the neural gear's quality, -1 for other gear
    int quality = -1;
    int loadMode = -1;
    int activeCount = 0;
    int latency = 0;
};

Snapshot snapshotOf(SorvaneAudioProcessor& p)
{
    Snapshot s;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param))
        {
            s.values[ranged->getParameterID()] = p.apvts.getRawParameterValue(ranged->getParameterID())->load();
            s.shown[ranged->getParameterID()] = ranged->getName(100) + " = " + ranged->getCurrentValueAsText();
        }
    s.quality = p.qualityMode.load();
    s.loadMode = p.loadMode.load();
    s.activeCount = p.slotChain.getActiveCount();
    s.latency = p.getLatencySamples();
    for (int n = 0; n < 8; ++n)
    {
        s.gear[(size_t) n] = slotGearId(p, n);
        const auto* neural = dynamic_cast<halvek::DynamicModule*>(p.slotChain.getSlot(n).getActiveModule());
        s.gearQuality[(size_t) n] = neural != nullptr ? neural->getQualityMode() : -1;
        if (auto* m = p.slotChain.getSlot(n).getActiveModule())
            for (int i = 0; i < m->getNumParameters(); ++i)
                s.knobs[(size_t) n].push_back(m->getParameter(i));
    }
    return s;
}

void expectSame(const Snapshot& restored, const Snapshot& saved)
{
    EXPECT_EQ(restored.quality, saved.quality);
    EXPECT_EQ(restored.loadMode, saved.loadMode);
    EXPECT_EQ(restored.activeCount, saved.activeCount);
    EXPECT_EQ(restored.latency, saved.latency);
    for (const auto& [id, value] : saved.values)
        EXPECT_NEAR(restored.values.at(id), value, 1.0e-5f * std::max(1.0f, std::abs(value))) << id;
    for (const auto& [id, text] : saved.shown)
        EXPECT_EQ(restored.shown.at(id), text) << id;
    for (size_t n = 0; n < 8; ++n)
    {
        EXPECT_EQ(restored.gear[n], saved.gear[n]) << "slot " << n;
        EXPECT_EQ(restored.gearQuality[n], saved.gearQuality[n]) << "slot " << n;
        ASSERT_EQ(restored.knobs[n].size(), saved.knobs[n].size()) << "slot " << n;
        for (size_t i = 0; i < saved.knobs[n].size(); ++i)
            EXPECT_NEAR(restored.knobs[n][i], saved.knobs[n][i], 1.0e-5f) << "slot " << n << " knob " << i;
    }
}

void processOneBlock(SorvaneAudioProcessor& p)
{
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
}
} // namespace

namespace
{
// A project with every kind of gear, modes and a count none of which is the default and a value of its
// own in every other parameter, and the project of an untouched instance; with what each instance
// held when it was saved.
struct Projects
{
    // False when the project could not be made (the failure is reported).
    bool make()
    {
        sorvane::test::StartedProcessor source(48000.0, 256);
        auto& p = source.p;
        blank = snapshotOf(p);
        p.getStateInformation(blankProject);
        // The same capture and package gear twice, the second package one in a slot beyond the
        // active count.
        const juce::StringArray ids{"nam:Lead",       "test.amp",      "builtin.eq", "ir:Room",
                                    "builtin.chorus", "builtin.delay", "nam:Lead",   "test.amp"};
        for (int n = 0; n < ids.size(); ++n)
            if (!sorvane::test::putGear(p, n, ids[n]))
            {
                ADD_FAILURE() << ids[n] << ": " << p.getSlotLoadError(n);
                return false;
            }

        const auto setPlain = [&](const juce::String& id, float plain)
        {
            auto* param = p.apvts.getParameter(id);
            param->setValueNotifyingHost(param->convertTo0to1(plain));
        };
        setPlain("qualityMode", 1.0f);
        setPlain("loadMode", (float) SorvaneAudioProcessor::LoadMode::Bank);
        setPlain("activeSlotCount", 7.0f);
        int i = 0;
        for (auto* param : p.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param);
            const auto id = ranged->getParameterID();
            if (id.endsWith("Module") || id == "loadMode" || id == "qualityMode" || id == "activeSlotCount")
                continue;
            const float v = 0.1f + 0.8f * (float) std::fmod((double) ++i * 0.618034, 1.0);
            ranged->setValueNotifyingHost(v);
        }
        if (!settle(p))
        {
            ADD_FAILURE() << "the source instance did not settle";
            return false;
        }
        saved = snapshotOf(p);
        p.getStateInformation(project);
        return true;
    }

    const UserGear userGear;
    juce::MemoryBlock project;
    juce::MemoryBlock blankProject;
    Snapshot saved;
    Snapshot blank;
};
} // namespace

// A project holding every kind of gear and a value in every parameter comes back exactly, whenever
// and on whichever thread the host hands it over: before the first prepareToPlay, between it and the
// first block, while playing, from its own thread, or as the second of two quick restores.
TEST(ProcessorHostState, EveryValueAndEveryKindOfGearComeBackWheneverTheHostRestores)
{
    Projects projects;
    ASSERT_TRUE(projects.make());
    const auto& project = projects.project;
    const auto& blankProject = projects.blankProject;
    const auto& saved = projects.saved;
    const auto& blank = projects.blank;

    const auto restore = [](SorvaneAudioProcessor& p, const juce::MemoryBlock& chunk)
    { p.setStateInformation(chunk.getData(), (int) chunk.getSize()); };
    const auto restoreOnHostThread = [&](SorvaneAudioProcessor& p, const juce::MemoryBlock& chunk)
    { std::thread([&] { restore(p, chunk); }).join(); };

    struct Case
    {
        const char* when;
        bool started; // prepared and past its initialisation first
        std::function<void(SorvaneAudioProcessor&)> steps;
        const Snapshot* expected = nullptr; // the project's, unless given
        const juce::MemoryBlock* chunk = nullptr;
    };
    const Case cases[] = {
        {"before prepareToPlay", false,
         [&](SorvaneAudioProcessor& p)
         {
             restore(p, project);
             p.prepareToPlay(48000.0, 256);
         }},
        {"between prepareToPlay and the first block", false,
         [&](SorvaneAudioProcessor& p)
         {
             p.prepareToPlay(48000.0, 256);
             restore(p, project);
             processOneBlock(p);
         }},
        {"while playing", true,
         [&](SorvaneAudioProcessor& p)
         {
             processOneBlock(p);
             restore(p, project);
             processOneBlock(p);
         }},
        {"from the host's thread before prepareToPlay", false,
         [&](SorvaneAudioProcessor& p)
         {
             restoreOnHostThread(p, project);
             p.prepareToPlay(48000.0, 256);
         }},
        {"from the host's thread while playing", true,
         [&](SorvaneAudioProcessor& p)
         {
             restoreOnHostThread(p, project);
             processOneBlock(p);
         }},
        {"as the second of two restores while gear loads", true,
         [&](SorvaneAudioProcessor& p)
         {
             restore(p, project);
             restore(p, blankProject);
             restore(p, project);
         }},
        {"as the first of two restores, the second of an empty chain", true,
         [&](SorvaneAudioProcessor& p)
         {
             restore(p, project);
             processOneBlock(p);
             restore(p, blankProject);
         },
         &blank, &blankProject},
        {"from the host's thread, then again from the message thread while gear loads", true,
         [&](SorvaneAudioProcessor& p)
         {
             restoreOnHostThread(p, blankProject);
             restore(p, project);
         }},
        {"from the message thread, then an empty chain from the host's thread while gear loads", true,
         [&](SorvaneAudioProcessor& p)
         {
             restore(p, project);
             restoreOnHostThread(p, blankProject);
         },
         &blank, &blankProject},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.when);
        SorvaneAudioProcessor p;
        if (c.started)
        {
            p.prepareToPlay(48000.0, 256);
            ASSERT_TRUE(settle(p));
        }
        c.steps(p);
        ASSERT_TRUE(settle(p));
        expectSame(snapshotOf(p), c.expected != nullptr ? *c.expected : saved);

        // Saved again, the project is what the host handed over (values a fresh instance never
        // moved are written without one).
        juce::MemoryBlock again;
        p.getStateInformation(again);
        const auto& expectedChunk = c.chunk != nullptr ? *c.chunk : project;
        const auto a = juce::AudioProcessor::getXmlFromBinary(again.getData(), (int) again.getSize());
        const auto b = juce::AudioProcessor::getXmlFromBinary(expectedChunk.getData(), (int) expectedChunk.getSize());
        ASSERT_TRUE(a != nullptr && b != nullptr);
        for (const auto* level : {"currentBankId", "currentSongId", "currentPresetId"})
            EXPECT_EQ(a->getStringAttribute(level), b->getStringAttribute(level)) << level;
        EXPECT_EQ(a->getNumChildElements(), b->getNumChildElements());
        for (auto* child : b->getChildIterator())
            if (child->hasAttribute("value"))
            {
                const auto* written = a->getChildByAttribute("id", child->getStringAttribute("id"));
                ASSERT_NE(written, nullptr) << child->getStringAttribute("id");
                EXPECT_EQ(written->getStringAttribute("value"), child->getStringAttribute("value"))
                    << child->getStringAttribute("id");
            }
    }
}

namespace
{
juce::MemoryBlock edited(const juce::MemoryBlock& chunk, const std::function<void(juce::XmlElement&)>& edit)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), (int) chunk.getSize());
    edit(*xml);
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary(*xml, out);
    return out;
}

void setValue(juce::XmlElement& xml, const juce::String& id, double value)
{
    if (auto* child = xml.getChildByAttribute("id", id))
        child->setAttribute("value", value);
    else if (auto* added = xml.createNewChildElement("PARAM"))
    {
        added->setAttribute("id", id);
        added->setAttribute("value", value);
    }
}

float rms(const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return (float) std::sqrt(sum / (double) (x.size() - from));
}
} // namespace

// A project naming gear this machine lacks, or written by an instance with other slots, still plays
// the gear that is here with the user's settings: the slot of the missing gear stays empty and says
// what is missing (no other gear takes its place), and the guitar passes through it.
TEST(ProcessorHostState, GearThatIsNotHereLeavesItsSlotEmptyAndTheGuitarPlaying)
{
    juce::MemoryBlock project;
    int lead = 0;
    {
        const UserGear userGear;
        SorvaneAudioProcessor source;
        lead = indexOf("nam:Lead");
        ASSERT_GT(lead, 0);
        source.apvts.getParameter(slotModuleParamId(0))
            ->setValueNotifyingHost(source.apvts.getParameter(slotModuleParamId(0))->convertTo0to1((float) lead));
        source.apvts.getParameter(slotModuleParamId(1))
            ->setValueNotifyingHost(
                source.apvts.getParameter(slotModuleParamId(1))->convertTo0to1((float) indexOf("builtin.tremolo")));
        source.apvts.getParameter(slotKnobParamId(1, 0))->setValueNotifyingHost(0.35f);
        source.getStateInformation(project);
    }
    // The capture is gone now (UserGear removed it); a capture of another name is here instead.
    halvek::folders::namFolder().createDirectory();
    ASSERT_TRUE(juce::File(juce::String(SORVANE_TEST_FIXTURES_DIR) + "/nam/lstm.nam")
                    .copyFileTo(halvek::folders::namFolder().getChildFile("Moved.nam")));

    struct Case
    {
        const char* project;
        juce::MemoryBlock chunk;
        float slot0Value;
    };
    const Case cases[] = {
        {"a capture that was moved", project, (float) lead},
        {"an index no gear ever had", edited(project, [](auto& x) { setValue(x, slotModuleParamId(0), 120.0); }),
         120.0f},
        {"an instance with more slots",
         edited(project,
                [](auto& x)
                {
                    setValue(x, "slot8Module", 3.0);
                    setValue(x, "slot9_k0", 0.5);
                    setValue(x, "activeSlotCount", 12.0);
                }),
         (float) lead},
        {"an instance with fewer slots",
         edited(project,
                [](auto& x)
                {
                    for (const auto* id : {"slot7Module", "slot7Enable", "slot7_k0"})
                        x.removeChildElement(x.getChildByAttribute("id", id), true);
                }),
         (float) lead},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.project);
        SorvaneAudioProcessor p;
        p.prepareToPlay(48000.0, 256);
        ASSERT_TRUE(settle(p));
        p.setStateInformation(c.chunk.getData(), (int) c.chunk.getSize());
        ASSERT_TRUE(settle(p));

        EXPECT_EQ(slotGearId(p, 0), "");
        EXPECT_EQ(slotGearId(p, 1), "builtin.tremolo");
        EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue(slotModuleParamId(0))->load(), c.slot0Value);
        EXPECT_NEAR(p.apvts.getRawParameterValue(slotKnobParamId(1, 0))->load(), 0.35f, 1.0e-6f);
        if (c.slot0Value == (float) lead)
            EXPECT_TRUE(p.apvts.getParameter(slotModuleParamId(0))->getCurrentValueAsText().contains("missing"))
                << p.apvts.getParameter(slotModuleParamId(0))->getCurrentValueAsText();

        std::vector<float> guitar(48000);
        for (size_t i = 0; i < guitar.size(); ++i)
            guitar[i] = 0.3f * std::sin(2.0f * juce::MathConstants<float>::pi * 220.0f * (float) i / 48000.0f);
        const auto out = sorvane::test::renderChannel0(p, guitar, 256);
        EXPECT_GT(rms(out, 24000), 0.02f);
    }
    halvek::folders::namFolder().getChildFile("Moved.nam").deleteFile();
}

// The preset a project was made with stays selected in a fresh instance and shows as modified exactly
// when the project's sound differs from the preset's file, whether the host restores before the
// instance starts or on its own thread.
TEST(ProcessorHostState, ThePresetAndWhetherItWasModifiedComeBack)
{
    sorvane::test::PresetPlace place;
    juce::MemoryBlock asSaved, modified;
    {
        SorvaneAudioProcessor source;
        auto& pm = source.presetManager;
        place = sorvane::test::selectNewPreset(source);
        ASSERT_TRUE(pm.loadPreset(place.preset));
        auto* amount = source.apvts.getParameter(slotKnobParamId(2, 1));
        amount->setValueNotifyingHost(0.2f);
        ASSERT_TRUE(pm.saveCurrentPreset());
        ASSERT_FALSE(pm.isPresetModified());
        source.getStateInformation(asSaved);
        amount->setValueNotifyingHost(0.7f);
        ASSERT_TRUE(pm.isPresetModified());
        source.getStateInformation(modified);
    }

    struct Case
    {
        const char* project;
        const juce::MemoryBlock* chunk;
        bool onHostThread;
        bool modified;
    };
    const Case cases[] = {
        {"as saved", &asSaved, false, false},
        {"modified", &modified, false, true},
        {"as saved, from the host's thread", &asSaved, true, false},
        {"modified, from the host's thread", &modified, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.project);
        SorvaneAudioProcessor p;
        const auto restore = [&] { p.setStateInformation(c.chunk->getData(), (int) c.chunk->getSize()); };
        if (c.onHostThread)
            std::thread(restore).join();
        else
            restore();
        p.prepareToPlay(48000.0, 256);
        ASSERT_TRUE(settle(p));

        EXPECT_EQ(p.presetManager.currentBankId(), place.bank);
        EXPECT_EQ(p.presetManager.currentSongId(), place.song);
        EXPECT_EQ(p.presetManager.currentPresetId(), place.preset);
        EXPECT_EQ(p.presetManager.isPresetModified(), c.modified);
        EXPECT_NEAR(p.apvts.getParameter(slotKnobParamId(2, 1))->getValue(), c.modified ? 0.7f : 0.2f, 0.006f);
    }
}

// Hosts restore on their own thread while their audio thread keeps calling processBlock: the blocks
// go on without a data race (run under ThreadSanitizer) and the chain ends on the last restore.
TEST(ProcessorHostState, RestoresOnAHostThreadWhileTheAudioRunsEndOnTheLast)
{
    Projects projects;
    ASSERT_TRUE(projects.make());

    SorvaneAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    ASSERT_TRUE(settle(p));
    std::atomic<bool> stop{false};
    std::thread audio(
        [&]
        {
            while (!stop.load())
            {
                processOneBlock(p);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    std::atomic<bool> restored{false};
    std::thread host(
        [&]
        {
            for (int i = 0; i < 6; ++i)
            {
                const auto& chunk = i % 2 == 0 ? projects.project : projects.blankProject;
                p.setStateInformation(chunk.getData(), (int) chunk.getSize());
                juce::MemoryBlock saved;
                p.getStateInformation(saved);
                std::this_thread::sleep_for(std::chrono::milliseconds(3 * i));
            }
            p.setStateInformation(projects.project.getData(), (int) projects.project.getSize());
            restored = true;
        });
    EXPECT_TRUE(sorvane::test::pumpUntil([&] { return restored.load(); }, 20000));
    host.join();
    EXPECT_TRUE(settle(p));
    stop = true;
    audio.join();
    expectSame(snapshotOf(p), projects.saved);
}

namespace
{
// Writes a preset file holding the instance's values with the gear in slot 0.
void writePresetWithGear(SorvaneAudioProcessor& p, unsigned bank, unsigned song, unsigned preset,
                         const juce::String& gearId)
{
    auto state = p.apvts.copyState().createCopy();
    state.getChildWithProperty("id", slotModuleParamId(0)).setProperty("value", indexOf(gearId), nullptr);
    const auto file = p.presetManager.getPresetFile(bank, song, preset);
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(state.createXml()->writeTo(file));
}
} // namespace

// In the load modes that keep gear ahead, a song or bank change loads its preset only once the gear
// is ready; a project the host saves meanwhile holds the sound of the preset still playing. Reopened,
// it names that preset, unmodified: naming the newly chosen one would show it as modified with the
// other preset's sound, and saving that preset would then overwrite it.
TEST(ProcessorHostState, AProjectSavedWhileANewSongLoadsNamesThePresetItSoundsLike)
{
    struct Case
    {
        const char* change;
        bool bank;
        int times; // a second click before the gear is ready changes nothing
    };
    const Case cases[] = {{"a song change", false, 1}, {"a bank change", true, 1}, {"a song chosen twice", false, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.change);
        sorvane::test::ReadyProcessor r;
        auto& p = r.p;
        auto& pm = p.presetManager;
        p.setLoadMode((int) SorvaneAudioProcessor::LoadMode::Song);
        ASSERT_TRUE(settle(p));
        const auto [bank, song, preset] = sorvane::test::selectNewPreset(p);
        const auto otherBank = c.bank ? pm.createBank() : bank;
        if (pm.getSongIds(otherBank).size() < (c.bank ? 1 : 2))
            pm.createSong(otherBank);
        const auto otherSong = pm.getSongIds(otherBank)[c.bank ? 0 : 1];
        const auto otherPreset = pm.getPresetIds(otherBank, otherSong)[0];
        writePresetWithGear(p, bank, song, preset, "builtin.chorus");
        writePresetWithGear(p, otherBank, otherSong, otherPreset, "builtin.delay");
        pm.selectBank(bank);
        pm.selectSong(song);
        ASSERT_TRUE(pm.loadPreset(preset));
        ASSERT_TRUE(settle(p));
        ASSERT_EQ(slotGearId(p, 0), "builtin.chorus");

        juce::MemoryBlock project;
        {
            sorvane::test::LoaderHold hold(p);
            for (int i = 0; i < c.times; ++i)
                if (c.bank)
                    p.onBankChanged(otherBank);
                else
                    p.onSongChanged(otherSong, 0);
            ASSERT_TRUE(pm.isSelectedPresetLoading());
            p.getStateInformation(project);
        }
        ASSERT_TRUE(settle(p));
        ASSERT_EQ(slotGearId(p, 0), "builtin.delay");

        SorvaneAudioProcessor reopened;
        reopened.prepareToPlay(48000.0, 256);
        ASSERT_TRUE(settle(reopened));
        reopened.setStateInformation(project.getData(), (int) project.getSize());
        ASSERT_TRUE(settle(reopened));
        EXPECT_EQ(slotGearId(reopened, 0), "builtin.chorus");
        EXPECT_EQ(reopened.presetManager.currentBankId(), bank);
        EXPECT_EQ(reopened.presetManager.currentSongId(), song);
        EXPECT_EQ(reopened.presetManager.currentPresetId(), preset);
        EXPECT_FALSE(reopened.presetManager.isPresetModified());
    }
}
