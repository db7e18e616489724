#include "fuzz/FuzzTarget.h"
#include "modules/IrModule.h"
#include "modules/NamModule.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The user's own files: a NAM capture and an impulse response, each loaded by its player as a slot
// loads it, played for a few blocks and then removed with its slot.
namespace
{
void playBlocks(EffectModule& module, int blocks)
{
    juce::AudioBuffer<float> buffer(2, 256);
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < 256; ++i)
            buffer.setSample(0, i, 0.25f * std::sin(0.05f * (float) (b * 256 + i)));
        buffer.copyFrom(1, 0, buffer, 0, 0, 256);
        float* channels[] = {buffer.getWritePointer(0), buffer.getWritePointer(1)};
        module.process(channels, 2, 256);
    }
}
} // namespace

SORVANE_FUZZ_TARGET(nam_capture)
{
    const auto file = sorvane::fuzz::freshFolder("nam").getChildFile("Capture.nam");
    sorvane::fuzz::writeInput(file, data, size);
    halvek::NamModule module("nam:Capture", "Capture", file);
    module.prepare(256, 48000.0);
    playBlocks(module, 2);
    module.prepare(128, 96000.0);
    playBlocks(module, 2);
}

SORVANE_FUZZ_TARGET(impulse_response)
{
    // The player takes WAV and AIFF files; the input's first bytes choose the name it is given.
    const bool aiff = size >= 4 && std::memcmp(data, "FORM", 4) == 0;
    const auto file = sorvane::fuzz::freshFolder("ir").getChildFile(aiff ? "Room.aiff" : "Room.wav");
    sorvane::fuzz::writeInput(file, data, size);
    halvek::IrModule module("ir:Room", "Room", file);
    module.prepare(256, 48000.0);
    // JUCE's convolution installs a loaded response from the audio thread's own calls.
    for (int i = 0; i < 4; ++i)
        playBlocks(module, 1);
}
