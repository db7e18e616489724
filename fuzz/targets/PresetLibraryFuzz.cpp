/*
 * Runs the preset manager over a library in which one file is the input. Each target names that
 * file; runWithFile rebuilds the intact library, overwrites or adds the file, and constructs a new
 * manager, which useLibrary then walks from banks to presets, loads from and changes. The layout
 * processor is the one object that lives on between inputs, until teardown drops it.
 */
#include "core/ModulePreparation.h"
#include "core/ParameterIds.h"
#include "fuzz/FuzzTarget.h"
#include "modules/ModuleIndexRegistry.h"
#include "storage/PresetManager.h"
#include "tests/support/LayoutProcessor.h"

// The preset library's files, each in the place the library reads it from: a small intact library
// (one bank, one song, one preset) gets one of its files replaced by the input, and a manager then
// starts on it and is used the way the preset bar uses it.
namespace
{
sorvane::test::LayoutProcessor& layout()
{
    // Made on the first call and shared by all targets here. The drop resets this static pointer,
    // so a call after teardown would build a new processor and register a new drop.
    static std::unique_ptr<sorvane::test::LayoutProcessor> processor;
    if (processor == nullptr)
    {
        processor = std::make_unique<sorvane::test::LayoutProcessor>();
        sorvane::fuzz::onTeardown([] { processor.reset(); });
    }
    return *processor;
}

juce::File bankFolder()
{
    return PresetManager::presetsRootDirectory().getChildFile("Bank_0001");
}

juce::File songFolder()
{
    return bankFolder().getChildFile("Song_0001");
}

void restoreIntactLibrary()
{
    const auto presets = PresetManager::presetsRootDirectory();
    // The previous input's run may have added a song or pasted something, so the tree is deleted
    // as a whole rather than written over.
    presets.deleteRecursively();
    songFolder().createDirectory();
    // The ids in the index files agree with the folder names: bank 0001 lies in Bank_0001, its
    // song 0001 in Song_0001, and the preset in 0001.preset. Each next id is 0002, so the library
    // is consistent until the input replaces a part.
    presets.getChildFile("library.xml")
        .replaceWithText(
            R"(<PresetLibrary version="2" nextBankId="0002"><Bank id="0001" name="Mine"/></PresetLibrary>)");
    bankFolder()
        .getChildFile("bank.xml")
        .replaceWithText(
            R"(<BankIndex version="2" id="0001" name="Mine" nextSongId="0002"><Song id="0001" name="Gig"/></BankIndex>)");
    songFolder()
        .getChildFile("song.xml")
        .replaceWithText(
            R"(<SongIndex version="2" id="0001" name="Gig" nextPresetId="0002"><Preset id="0001" name="Intro"/></SongIndex>)");
    songFolder()
        .getChildFile("0001.preset")
        .replaceWithText(
            R"(<Parameters><PARAM id="inputGain" value="-3.0"/><PARAM id="slot0Module" value="1.0"/></Parameters>)");
}

void useLibrary(PresetManager& manager)
{
    for (auto bank : manager.getBankIds())
    {
        manager.getBankName(bank);
        for (auto song : manager.getSongIds(bank))
        {
            manager.getSongName(bank, song);
            for (auto preset : manager.getPresetIds(bank, song))
                manager.getPresetName(bank, song, preset);
        }
    }
    // Id 0 stands for no current preset, which a damaged library can lead to; there is then
    // nothing to load or compare.
    if (manager.currentPresetId() != 0)
    {
        manager.loadPreset(manager.currentPresetId());
        manager.isPresetModified();
        collectModuleNeeds({manager.getCurrentPresetFile()}, ModuleIndexRegistry::getInstance());
    }
    manager.pasteFromClipboard();
    if (manager.currentBankId() != 0)
        manager.createSong(manager.currentBankId());
}

void runWithFile(const juce::File& file, const std::uint8_t* data, std::size_t size)
{
    restoreIntactLibrary();
    // The order matters: the input must come after the restore, which would delete it, and before
    // the manager, which starts on the files as they lie.
    sorvane::fuzz::writeInput(file, data, size);
    PresetManager manager(layout().apvts, presetExcludedParamIds());
    useLibrary(manager);
}
} // namespace

SORVANE_FUZZ_TARGET(library_xml)
{
    runWithFile(PresetManager::presetsRootDirectory().getChildFile("library.xml"), data, size);
}

SORVANE_FUZZ_TARGET(bank_xml)
{
    runWithFile(bankFolder().getChildFile("bank.xml"), data, size);
}

SORVANE_FUZZ_TARGET(song_xml)
{
    runWithFile(songFolder().getChildFile("song.xml"), data, size);
}

SORVANE_FUZZ_TARGET(preset_file)
{
    runWithFile(songFolder().getChildFile("0001.preset"), data, size);
}

SORVANE_FUZZ_TARGET(clipboard_xml)
{
    // The intact library has no clipboard file, so here the input is an addition, and the paste in
    // useLibrary is what this target is after.
    runWithFile(PresetManager::presetsRootDirectory().getChildFile(".clipboard.xml"), data, size);
}
