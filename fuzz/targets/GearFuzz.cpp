/*
 * Feeds one input to the gear code as a manifest, at two depths. The first target parses it and
 * asks a module without sessions for its descriptions and parameters; the second writes it into a
 * package folder beside working models and takes the registry's path from scan to rendered audio.
 * Both share describe, and only the package target reaches play.
 */
#include "FuzzTarget.h"

#include "gearpack/DynamicModule.h"
#include "gearpack/ZolxFile.h"
#include "gearpack/ZolxModuleRegistry.h"
#include "storage/Folders.h"

#include <juce_audio_basics/juce_audio_basics.h>

// Gear packages: the manifest as the gear selector describes gear from it, and a whole package in
// the user's CustomGears folder as the registry finds, loads and plays it.
namespace
{
// y = 0.5 x over [batch, n]: the smallest model ONNX Runtime runs as a package's effect.
const unsigned char halfGainModel[] = {
    0x08, 0x07, 0x3a, 0x5a, 0x0a, 0x0e, 0x0a, 0x01, 0x78, 0x0a, 0x01, 0x6b, 0x12, 0x01, 0x79, 0x22, 0x03, 0x4d, 0x75,
    0x6c, 0x12, 0x05, 0x73, 0x63, 0x61, 0x6c, 0x65, 0x2a, 0x0b, 0x10, 0x01, 0x42, 0x01, 0x6b, 0x4a, 0x04, 0x00, 0x00,
    0x00, 0x3f, 0x5a, 0x19, 0x0a, 0x01, 0x78, 0x12, 0x14, 0x0a, 0x12, 0x08, 0x01, 0x12, 0x0e, 0x0a, 0x07, 0x12, 0x05,
    0x62, 0x61, 0x74, 0x63, 0x68, 0x0a, 0x03, 0x12, 0x01, 0x6e, 0x62, 0x19, 0x0a, 0x01, 0x79, 0x12, 0x14, 0x0a, 0x12,
    0x08, 0x01, 0x12, 0x0e, 0x0a, 0x07, 0x12, 0x05, 0x62, 0x61, 0x74, 0x63, 0x68, 0x0a, 0x03, 0x12, 0x01, 0x6e, 0x42,
    0x04, 0x0a, 0x00, 0x10, 0x0d,
};

// Calls what needs no loaded model and drops the results, since only the running of the code
// matters here. The setter gets one fixed value for each parameter, whatever range the manifest
// declares.
void describe(EffectModule& module)
{
    module.getParameterNames();
    module.getParameterIds();
    module.getInfoText();
    for (int i = 0; i < module.getNumParameters(); ++i)
    {
        module.getParameter(i);
        module.setParameter(i, 0.75f);
    }
    module.rebuildModelParameters();
    module.updateParamModel();
}

void play(EffectModule& module, double rate)
{
    module.prepare(256, rate);
    juce::AudioBuffer<float> buffer(2, 256);
    for (int i = 0; i < 256; ++i)
        buffer.setSample(0, i, 0.25f * std::sin(0.05f * (float) i));
    buffer.copyFrom(1, 0, buffer, 0, 0, 256);
    float* channels[] = { buffer.getWritePointer(0), buffer.getWritePointer(1) };
    module.process(channels, 2, 256);
    // Switching quality between two blocks takes the module through its change of session as well
    // as through plain playing.
    module.setQualityMode(1);
    module.process(channels, 2, 256);
}
} // namespace

SORVANE_FUZZ_TARGET(gear_manifest)
{
    halvek::ZolxFile manifest;
    if (halvek::ZolxFile::fromJson(juce::String::fromUTF8((const char*) data, (int) size), manifest).failed())
        return;
    const juce::MemoryBlock none;
    // Empty model blocks with session making turned off keep ONNX Runtime out of this target, so
    // an input costs little more than its parsing.
    halvek::DynamicModule module(manifest, none, none, none, none, false);
    describe(module);
}

SORVANE_FUZZ_TARGET(gear_package)
{
    const auto gear = halvek::folders::customGearsFolder();
    // Gear left by the previous input would be scanned again, so the whole folder goes first.
    gear.deleteRecursively();
    const auto package = gear.getChildFile("Fuzzed.zolx");
    sorvane::fuzz::writeInput(package.getChildFile("manifest.json"), data, size);
    // The models are the same for every input, so that what varies is the manifest alone.
    for (const auto* name : { "effect_lite.onnx", "effect_pro.onnx", "param_lite.onnx", "param_pro.onnx",
                              "effect_lite_48000.onnx", "effect_pro_48000.onnx" })
        package.getChildFile(name).replaceWithData(halfGainModel, sizeof(halfGainModel));

    auto& registry = halvek::ZolxModuleRegistry::getInstance();
    registry.rescanUserGear();
    for (const auto& info : registry.getModuleList())
    {
        if (auto descriptor = registry.createDescriptorModule(info.id))
            describe(*descriptor);
        // A new module for each rate, so that neither run starts from what the other loaded.
        for (double rate : { 48000.0, 96000.0 })
            if (auto module = registry.createModule(info.id))
                play(*module, rate);
    }
    registry.shutdown();
}
