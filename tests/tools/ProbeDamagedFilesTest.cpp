// The built plug-in, loaded by sorvane-probe, starts and plays with a damaged file of every kind in
// this executable's data root (which the probe inherits): library and index files, the current
// preset, the module index store, the gain-match table, a NAM capture and an impulse response in the
// chain. The library's damaged files and the module index store are found kept aside afterwards.

#include "ProbeRunner.h"
#include "storage/Folders.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
namespace probe = sorvane::test::probe;
using ProbeDamagedFilesTest = probe::ProbeTest;

void writeBytes(const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData(bytes.data(), bytes.size());
}

juce::Array<juce::File> keptAside(const juce::File& file)
{
    return file.getParentDirectory().findChildFiles(juce::File::findFiles, false, file.getFileName() + ".bad-*");
}
} // namespace

TEST_F(ProbeDamagedFilesTest, ThePlugInStartsAndPlaysAmongDamagedFilesAndKeepsThemAside)
{
    namespace folders = halvek::folders;
    const auto presets = folders::presetsFolder();
    presets.deleteRecursively();

    // JUCE's XML parser would loop forever on the instruction inside the element, read past the end
    // of the invalid lead byte, and recurse once per nested element.
    const std::string library = "<PresetLibrary version=\"2\" nextBankId=\"0002\"><?x?>b</PresetLibrary>";
    const std::string song = "<SongIndex version=\"2\" id=\"0002\" name=\"Crunch\" nextPresetId=\"0002\">\xf5</SongIndex>";
    std::string preset = "<Parameters>";
    for (int i = 0; i < 100000; ++i)
        preset += "<a>";
    writeBytes(presets.getChildFile("library.xml"), library);
    writeBytes(presets.getChildFile("Bank_0001/Song_0002/song.xml"), song);
    writeBytes(presets.getChildFile("Bank_0001/Song_0001/0001.preset"), preset);

    // JUCE's JSON parser recursed once per nested array and overflowed on the long exponent.
    const std::string registry = R"({"version": 1, "nextIndex": 4, "modules": )" + std::string(100000, '[');
    writeBytes(folders::moduleRegistryFile(), registry);
    writeBytes(folders::gainMatchFile(), R"({"__format": 1e76, "nam:BadCapture": 1e99999999999999999999})");
    // Only the editor reads the settings, which a host without a display cannot open: the file is in
    // place all the same, as it is on a user's machine.
    writeBytes(folders::userAppDataFolder().getChildFile("Sorvane.settings"),
               "<PROPERTIES><VALUE name=\"kb.bypass\" val=\"\xf5\"/><?x?>b</PROPERTIES>");

    // A capture nested far beyond any real one, and a 49-byte WAV declaring four gigabytes of samples.
    std::string capture;
    for (int i = 0; i < 20000; ++i)
        capture += R"({"version":"0.5.4","architecture":"WaveNet","sample_rate":48000,"config":{"condition_dsp":)";
    writeBytes(folders::namFolder().getChildFile("BadCapture.nam"), capture);
    const unsigned char room[] = { 'R', 'I', 'F', 'F', 41, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                   1, 0, 1, 0, 0x80, 0xbb, 0, 0, 0, 0x77, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a',
                                   0xa0, 0, 0xff, 0xff, 1, 0, 2, 0, 3 };
    writeBytes(folders::irFolder().getChildFile("BadRoom.wav"), std::string(room, room + sizeof(room)));

    const auto folder = sorvane::test::makeScratchFolder("probe-damaged");
    constexpr int length = 48000;
    const auto in = probe::writeRawSine(folder, 48000.0, length, 0.3, 220.0);
    const auto out = folder.getChildFile("out.f32");
    // A hang fails the run at this limit rather than the whole suite at ctest's.
    const auto run = probe::runProbe({ "render", probe::bundle.getFullPathName(), in.getFullPathName(),
                                       out.getFullPathName(), "--rate", "48000", "--block", "256", "--set",
                                       "slot0Module=BadCapture", "--set", "slot1Module=BadRoom", "--settle", "2000" },
                                     60000);
    ASSERT_EQ(run.exitCode, 0) << run.text();
    EXPECT_EQ(run.value("non-finite"), "0") << run.text();

    // The damaged gear plays dry: the sine comes out.
    const auto samples = probe::readRaw(out);
    ASSERT_EQ(samples.size(), (size_t) length * 2);
    double energy = 0.0;
    for (int i = length / 2; i < length; ++i)
        energy += (double) samples[2 * (size_t) i] * samples[2 * (size_t) i];
    EXPECT_GT(energy / (length / 2), 1.0e-3) << "the chain played silence";

    for (const auto& [file, bytes] : { std::pair { presets.getChildFile("library.xml"), library },
                                       std::pair { presets.getChildFile("Bank_0001/Song_0002/song.xml"), song },
                                       std::pair { folders::moduleRegistryFile(), registry } })
    {
        const auto asides = keptAside(file);
        ASSERT_EQ(asides.size(), 1) << file.getFullPathName();
        juce::MemoryBlock kept;
        asides[0].loadFileAsData(kept);
        EXPECT_EQ(std::string(static_cast<const char*>(kept.getData()), kept.getSize()), bytes) << file.getFileName();
    }
    // The library was started over and the damaged preset left alone.
    EXPECT_TRUE(presets.getChildFile("library.xml").existsAsFile());
    EXPECT_TRUE(presets.getChildFile("Bank_0001/Song_0001/0001.preset").existsAsFile());
}
