#pragma once

#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"
#include "gearpack/ZolxModuleRegistry.h"
#include "modules/ModuleIndexRegistry.h"
#include "modules/ModuleRegistry.h"
#include "modules/UserModuleFiles.h"
#include "support/GearPackages.h"
#include "support/TestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace sorvane::test
{
// A processor that has run its initialisation at 48 kHz, every slot emptied and `count` slots
// active: the chain views' tests edit and watch its real parameter tree and slot chain.
struct ChainProcessor
{
    explicit ChainProcessor(int count = 6)
    {
        p.prepareToPlay(48000.0, 256);
        EXPECT_TRUE(settle());
        for (int s = 0; s < 8; ++s)
            setPlain(slotModuleParamId(s), 0.0f);
        setPlain("activeSlotCount", (float) count);
        EXPECT_TRUE(settle());
    }

    ~ChainProcessor() { settle(); }

    // The loader has drained, the idle step has run and no selection MIDI asked for waits.
    bool settle(int timeoutMs = 20000)
    {
        return pumpUntil([this]
                         { return p.loader.isIdle() && p.engineReady.load() && !p.midiActions->isSelectionPending(); },
                         timeoutMs);
    }

    float raw(const juce::String& id) const { return p.apvts.getRawParameterValue(id)->load(); }

    void setPlain(const juce::String& id, float plain)
    {
        auto* parameter = p.apvts.getParameter(id);
        parameter->setValueNotifyingHost(parameter->getNormalisableRange().convertTo0to1(plain));
    }

    juce::String moduleIdIn(int slot) const
    {
        auto* m = p.slotChain.getSlot(slot).getActiveModule();
        return m != nullptr ? m->getModuleId() : juce::String();
    }

    // The id the slot's Module parameter names (empty for 0 or an index without gear).
    juce::String namedModuleId(int slot) const
    {
        const int index = (int) raw(slotModuleParamId(slot));
        return index > 0 ? ModuleIndexRegistry::getInstance().idForIndex(index) : juce::String();
    }

    static int indexOf(const juce::String& id) { return ModuleIndexRegistry::getInstance().indexForId(id); }

    // Keeps the background loader busy until `hold` turns false, so gear named meanwhile waits.
    void holdLoader(std::atomic<bool>& hold)
    {
        p.enqueueBackground(
            [&hold]
            {
                while (hold.load())
                    juce::Thread::sleep(1);
            },
            {}, "holder");
    }

    SorvaneAudioProcessor p;
};

// A mono impulse response of `samples` at 48 kHz: a click followed by a decaying tail.
inline juce::File writeImpulseResponse(const juce::File& file, int samples = 4800)
{
    juce::AudioBuffer<float> ir(1, samples);
    juce::Random random(7);
    for (int i = 0; i < samples; ++i)
        ir.setSample(0, i,
                     (i == 0 ? 1.0f : 0.3f * (random.nextFloat() * 2.0f - 1.0f)) *
                         std::exp(-6.0f * (float) i / (float) samples));
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), 48000.0, 1, 24, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer(ir, 0, samples);
    return file;
}

// Gear of every source the chain views meet besides the built-ins: a NAM capture of the shared
// fixtures and a generated impulse response in the user's folders, and two generated gear
// packages (an amp with a parameter model, a compressor with a gain-reduction meter). Installed
// once per test program, each with a stable index.
struct ChainGear
{
    juce::String nam, ir, amp, comp;
};

inline const ChainGear& installChainGear()
{
    static ChainGear installed;
    auto& packages = halvek::ZolxModuleRegistry::getInstance();
    // Other tests of the program empty the package folders, so the packages are checked each time.
    if (installed.nam.isNotEmpty() && packages.hasModule("test.amp") && packages.hasModule("test.rinsk"))
        return installed;
    if (installed.nam.isEmpty())
    {
        const auto scratch = makeScratchFolder("usergear");
        installed.nam = importUserModuleFile(juce::File(juce::String(SORVANE_TEST_FIXTURES_DIR) + "/nam/wavenet.nam"));
        installed.ir = importUserModuleFile(writeImpulseResponse(scratch.getChildFile("Room.wav")));
    }
    gear::installAndScan({"amp.zolx", "rinsk.zolx"});
    installed.amp = "test.amp";
    installed.comp = "test.rinsk";
    ModuleRegistry::getInstance().refreshUserModules();
    refreshModuleIndex();
    return installed;
}
} // namespace sorvane::test
