#pragma once

#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"
#include "modules/ModuleIndexRegistry.h"
#include "modules/ModuleRegistry.h"
#include "modules/UserModuleFiles.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>
#include <thread>

// Real gear in a real processor's slots, for the editor's slot views.
namespace sorvane::test
{
// The loader has drained and its idle step has run.
inline bool settle(SorvaneAudioProcessor& p, int timeoutMs = 20000)
{
    return pumpUntil([&] { return p.loader.isIdle() && p.engineReady.load(); }, timeoutMs);
}

inline juce::String slotGearId(SorvaneAudioProcessor& p, int slot)
{
    const auto* m = p.slotChain.getSlot(slot).getActiveModule();
    return m != nullptr ? m->getModuleId() : juce::String();
}

// Writes the gear's stable index into the slot's Module parameter and waits for the load; true
// when the slot then holds that gear ("" empties it).
inline bool putGear(SorvaneAudioProcessor& p, int slot, const juce::String& id)
{
    const int index = id.isEmpty() ? 0 : ModuleIndexRegistry::getInstance().indexForId(id);
    if (index < 0 || !p.setSlotModuleIndex(slot, index))
        return false;
    return settle(p) && slotGearId(p, slot) == id;
}

// Puts the gear of `ids` into the slot one after another, `rounds` times, alternating the load mode:
// Preset keeps nothing ahead, so gear that leaves the slot is retired and deleted once the loader is
// idle; Song keeps it cached. `poll` runs while each load is under way and once after it has
// settled (posted messages run), then `check` with the id now named. A view that kept gear across
// its ticks reads freed memory here under AddressSanitizer.
inline void swapGearWhilePolling(SorvaneAudioProcessor& p, int slot, const juce::StringArray& ids, int rounds,
                                 const std::function<void()>& poll,
                                 const std::function<void(const juce::String&)>& check)
{
    for (int round = 0; round < rounds; ++round)
        for (const auto& id : ids)
        {
            ASSERT_TRUE(
                p.setSlotModuleIndex(slot, id.isEmpty() ? 0 : ModuleIndexRegistry::getInstance().indexForId(id)))
                << id;
            p.setLoadMode(round % 2 == 0 ? (int) SorvaneAudioProcessor::LoadMode::Preset
                                         : (int) SorvaneAudioProcessor::LoadMode::Song);
            while (!(p.loader.isIdle() && p.engineReady.load()))
            {
                poll();
                juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
            }
            runPostedMessages();
            poll();
            check(id);
        }
}

// Keeps the processor's background loader busy, as while heavy gear loads, so that whatever is
// asked for meanwhile queues behind it, until release() or the end of the scope. The flag is shared
// with the job: a test that stops early must not leave the job spinning on a flag that is gone.
class LoaderHold
{
public:
    explicit LoaderHold(SorvaneAudioProcessor& p)
    {
        p.enqueueBackground(
            [flag = released]
            {
                while (!flag->load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            {}, "blocker");
    }
    ~LoaderHold() { release(); }
    LoaderHold(const LoaderHold&) = delete;
    LoaderHold& operator=(const LoaderHold&) = delete;

    void release() { released->store(true); }

private:
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
};

// A processor prepared at 48 kHz that has run its initialisation, every slot emptied and active.
struct ReadyProcessor
{
    ReadyProcessor()
    {
        p.prepareToPlay(48000.0, 256);
        settle(p);
        for (int s = 0; s < 8; ++s)
            putGear(p, s, {});
        if (auto* count = p.apvts.getParameter("activeSlotCount"))
            count->setValueNotifyingHost(1.0f);
    }

    SorvaneAudioProcessor p;
};

// Imports a NAM capture of the shared fixtures into the user's folder; its module id, indexed.
inline juce::String importNamCapture(const juce::String& fileName)
{
    const auto id =
        importUserModuleFile(juce::File(SORVANE_TEST_FIXTURES_DIR).getChildFile("nam").getChildFile(fileName));
    ModuleRegistry::getInstance().refreshUserModules();
    refreshModuleIndex();
    return id;
}

// Writes a short decaying impulse response as a WAV file and imports it; its module id, indexed.
inline juce::String importImpulseResponse(const juce::String& baseName)
{
    const auto file = makeScratchFolder("ir").getChildFile(baseName + ".wav");
    {
        juce::AudioBuffer<float> ir(1, 480);
        for (int i = 0; i < ir.getNumSamples(); ++i)
            ir.setSample(0, i, std::exp(-0.02f * (float) i) * (i % 2 == 0 ? 1.0f : -0.5f));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(file), 48000.0, 1, 24, {}, 0));
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer(ir, 0, ir.getNumSamples());
    }
    const auto id = importUserModuleFile(file);
    ModuleRegistry::getInstance().refreshUserModules();
    refreshModuleIndex();
    return id;
}
} // namespace sorvane::test
