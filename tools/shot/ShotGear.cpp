/*
 * Puts gear into the processor for pictures. An import writes a named file to a scratch folder,
 * brings it into the user's modules and refreshes the registry and the index, so that loadChain()
 * can turn the returned id into a slot's module number. Loading is driven by parameter writes and
 * finishes while the message loop is pumped. Gear parameters can be set once a slot holds an
 * active module, so that step follows a successful loadChain().
 */
#include "ShotGear.h"

#include "core/ParameterIds.h"
#include "core/SlotParameterMapper.h"
#include "core/SorvaneAudioProcessor.h"
#include "modules/ModuleIndexRegistry.h"
#include "modules/ModuleRegistry.h"
#include "modules/UserModuleFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace sorvane::shot
{
namespace
{
juce::File scratchFolder()
{
    // The static initialiser runs once, so all imports of a run share one folder. createTempFile()
    // only picks a free name, hence the explicit createDirectory().
    static const juce::File folder = []
    {
        auto f = juce::File::createTempFile("sorvane-shot-gear");
        f.createDirectory();
        return f;
    }();
    return folder;
}

juce::String importAndIndex(const juce::File& file)
{
    const auto id = importUserModuleFile(file);
    ModuleRegistry::getInstance().refreshUserModules();
    refreshModuleIndex();
    return id;
}

// Runs the message loop in turns of 10 ms, so it must be called on the message thread. The last
// check counts a condition that came true during the final turn.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return done();
}
} // namespace

juce::String importNamCapture(const juce::String& name)
{
    const juce::File fixture(juce::String(SORVANE_TEST_FIXTURES_DIR) + "/nam/wavenet.nam");
    const auto named = scratchFolder().getChildFile(name + ".nam");
    if (!fixture.copyFileTo(named))
        return {};
    return importAndIndex(named);
}

juce::String importImpulseResponse(const juce::String& name)
{
    // Half a second of decaying noise behind a click: a small room.
    constexpr double rate = 48000.0;
    // 0.5 s at 48 kHz is 24000 samples.
    const int length = (int) (0.5 * rate);
    juce::AudioBuffer<float> ir(1, length);
    // The fixed seed gives the same noise on every run.
    juce::Random random(412);
    for (int i = 0; i < length; ++i)
    {
        // Falls from 1 to e^-8, about 0.0003. Halfway, at sample 12000, it is about 0.018, so the
        // noise stays within 0.0046 of zero.
        const float decay = std::exp(-8.0f * (float) i / (float) length);
        ir.setSample(0, i, i == 0 ? 1.0f : 0.25f * decay * (random.nextFloat() * 2.0f - 1.0f));
    }
    const auto file = scratchFolder().getChildFile(name + ".wav");
    // The output stream would otherwise append to a file left by an earlier import of the same
    // name.
    file.deleteFile();
    {
        // The writer must be destroyed before the import, as that completes the file.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(file), rate, 1, 24, {}, 0));
        if (writer == nullptr || !writer->writeFromAudioSampleBuffer(ir, 0, length))
            return {};
    }
    return importAndIndex(file);
}

bool loadChain(SorvaneAudioProcessor& processor, const juce::StringArray& ids)
{
    const auto settled = [&processor] { return processor.loader.isIdle() && processor.engineReady.load(); };
    processor.prepareToPlay(48000.0, 256);
    if (!pumpUntil(settled, 30000))
        return false;

    auto& tree = processor.apvts;
    const auto write = [&tree](const juce::String& id, float plain)
    {
        if (auto* p = tree.getParameter(id))
            p->setValueNotifyingHost(p->getNormalisableRange().convertTo0to1(plain));
    };
    // All eight slots are written, so gear from an earlier chain does not remain. Empty and
    // missing ids give 0, and a negative index is raised to 0 as well.
    for (int slot = 0; slot < 8; ++slot)
    {
        const auto id = slot < ids.size() ? ids[slot] : juce::String();
        const int index = id.isEmpty() ? 0 : ModuleIndexRegistry::getInstance().indexForId(id);
        write(slotModuleParamId(slot), (float) juce::jmax(0, index));
        write(slotEnableParamId(slot), 1.0f);
    }
    // An empty list still leaves one slot active, and ids past the eighth are ignored.
    write("activeSlotCount", (float) juce::jlimit(1, 8, ids.size()));
    return pumpUntil(settled, 30000);
}
} // namespace sorvane::shot

namespace sorvane::shot
{
bool setGearParameter(SorvaneAudioProcessor& processor, int slot, const juce::String& parameterId, float normalised)
{
    const auto* module = processor.slotChain.getSlot(slot).getActiveModule();
    if (module == nullptr)
        return false;
    // The host parameter depends on the gear's own control map, so the same parameterId can lead
    // to different host parameters for different gear.
    const auto hostId = SlotParameterMapper::hostParameterIdFor(
        SlotParameterMapper::makeControlMap(module->getManifest()), slot, parameterId);
    auto* parameter = processor.apvts.getParameter(hostId);
    if (parameter == nullptr)
        return false;
    // Expects a value from 0 to 1, unlike the plain values that loadChain() converts.
    parameter->setValueNotifyingHost(normalised);
    return true;
}
} // namespace sorvane::shot
