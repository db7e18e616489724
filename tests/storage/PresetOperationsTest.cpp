/*
 * Checks the manager's operations on the library's structure: creating, moving, renaming,
 * deleting, stepping and selecting. That structure lives in three levels of index file,
 * library.xml for banks, bank.xml for songs and song.xml for presets, so the tests look at the
 * manager's lists and in places at the XML too. A test that needs a given number of banks writes
 * library.xml before it builds its Instance; the others start from bank 1 with its three songs.
 * Deletions also check where the selection lands and whether a preset is loaded there.
 */
#include "PresetTestSupport.h"

using namespace sorvane::test;

namespace
{
class PresetOperations : public PresetLibraryTest
{
protected:
    // A library of `count` banks named by number, ids 1..count, each with one empty song.
    static void writeLibraryOf(int count)
    {
        // nextBankId has to lie past the ids written, because createBank hands it out: a count of
        // 3 stores "0004", and the new bank gets id 4.
        juce::String text =
            "<PresetLibrary version=\"2\" nextBankId=\"" + PresetManager::toHexId((unsigned) count + 1) + "\">";
        for (int i = 1; i <= count; ++i)
            text << "<Bank id=\"" << PresetManager::toHexId((unsigned) i) << "\" name=\"B" << i << "\"/>";
        writeText(presetsRoot().getChildFile("library.xml"), text + "</PresetLibrary>");
    }
};

// Inside the call's parentheses a braced list does not split the arguments of the EXPECT_EQ macro,
// as a bare juce::Array<unsigned>{1, 2} would.
juce::Array<unsigned> ids(std::initializer_list<unsigned> list)
{
    return juce::Array<unsigned>(list);
}
} // namespace

TEST_F(PresetOperations, CreateBankBuildsOneSongOfEightPresetsAndWritesThreeFiles)
{
    writeLibraryOf(3);
    Instance a;
    const auto id = a.manager.createBank();
    ASSERT_EQ(id, 4u);
    EXPECT_EQ(a.manager.getBankName(4), "Bank 4");
    EXPECT_EQ(a.manager.getSongIds(4), ids({1}));
    EXPECT_EQ(a.manager.getSongName(4, 1), "Song 1");
    EXPECT_EQ(a.manager.getPresetIds(4, 1), ids({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(a.manager.getPresetName(4, 1, 8), "Preset 8");
    EXPECT_TRUE(bankFolder(4).getChildFile("bank.xml").existsAsFile());
    EXPECT_EQ(readXml(songFolder(4, 1).getChildFile("song.xml"))->getStringAttribute("nextPresetId"), "0009");
    EXPECT_EQ(readXml(bankFolder(4).getChildFile("bank.xml"))->getStringAttribute("nextSongId"), "0002");
    EXPECT_NE(fileText(presetsRoot().getChildFile("library.xml")).indexOf("Bank 4"), -1);
    // Eight presets are listed but none has a file yet; a save is what writes one.
    EXPECT_EQ(countFiles("*.preset"), 0);
    EXPECT_EQ(a.manager.currentBankId(), 1u) << "creating does not select";
}

TEST_F(PresetOperations, CreationLimits)
{
    writeLibraryOf(127);
    Instance a;
    EXPECT_EQ(a.manager.createBank(), 128u);
    const auto before = fileText(presetsRoot().getChildFile("library.xml"));
    EXPECT_EQ(a.manager.createBank(), 0u);
    EXPECT_EQ(a.manager.getBankIds().size(), 128);
    EXPECT_EQ(fileText(presetsRoot().getChildFile("library.xml")), before);
    EXPECT_FALSE(bankFolder(129).exists());

    // Bank 128 has one song of eight presets: 119 more fill it; the 128th is the last.
    for (int i = 0; i < 119; ++i)
        ASSERT_NE(a.manager.createPreset(128, 1), 0u);
    EXPECT_EQ(a.manager.getPresetIds(128, 1).size(), 127);
    EXPECT_EQ(a.manager.createPreset(128, 1), 128u);
    EXPECT_EQ(a.manager.getPresetName(128, 1, 128), "Preset 128");
    EXPECT_EQ(a.manager.createPreset(128, 1), 0u);

    for (int i = 0; i < 127; ++i)
        ASSERT_NE(a.manager.createSong(128), 0u);
    EXPECT_EQ(a.manager.getSongName(128, 128), "Song 128");
    EXPECT_EQ(a.manager.createSong(128), 0u);
    EXPECT_EQ(a.manager.createSong(999), 0u);
    EXPECT_EQ(a.manager.createPreset(128, 999), 0u);
}

TEST_F(PresetOperations, MovePositions)
{
    struct Case
    {
        unsigned id;
        int position;
        // An initializer_list does not own its elements. Aggregate initialisation keeps the
        // backing arrays alive as long as `cases`; with a constructor in Case they would end with
        // the full expression and leave `expected` dangling.
        std::initializer_list<unsigned> expected;
    };
    // The position names a gap in the list as it was before the move. In 1, 2, 3, 4, moving 1 to 3
    // puts it before the 4, giving 2, 3, 1, 4, and moving 2 to 2 changes nothing. Positions out of
    // range are clamped (-5 to the front, 99 to the end), and the unknown id 9 is ignored.
    const Case cases[] = {
        {1, 3, {2, 3, 1, 4}}, {1, 1, {1, 2, 3, 4}}, {3, -5, {3, 1, 2, 4}}, {2, 99, {1, 3, 4, 2}},
        {4, 0, {4, 1, 2, 3}}, {2, 2, {1, 2, 3, 4}}, {9, 0, {1, 2, 3, 4}},
    };
    for (const auto& c : cases)
    {
        presetsRoot().deleteRecursively();
        writeLibraryOf(4);
        Instance a;
        const auto library = presetsRoot().getChildFile("library.xml");
        a.manager.moveBank(c.id, c.position);
        EXPECT_EQ(a.manager.getBankIds(), ids(c.expected)) << c.id << " to " << c.position;
        auto xml = readXml(library);
        ASSERT_NE(xml, nullptr);
        juce::Array<unsigned> onDisk;
        for (auto* e : xml->getChildIterator())
            onDisk.add(PresetManager::parseHexId(e->getStringAttribute("id")));
        EXPECT_EQ(onDisk, ids(c.expected)) << c.id << " to " << c.position;
    }

    presetsRoot().deleteRecursively();
    Instance a;
    a.manager.moveSong(1, 3, 0);
    EXPECT_EQ(a.manager.getSongIds(1), ids({3, 1, 2}));
    EXPECT_EQ(readXml(bankFolder(1).getChildFile("bank.xml"))->getChildElement(0)->getStringAttribute("id"), "0003");
    // movePreset takes no bank or song because it works on the current song. Position 4 is the gap
    // after the last of four presets.
    a.manager.movePreset(1, 4);
    EXPECT_EQ(a.manager.getPresetIds(1, 1), ids({2, 3, 4, 1}));
    EXPECT_EQ(a.manager.currentPresetId(), 1u) << "moving keeps the selection";
}

TEST_F(PresetOperations, StepWrapsThroughTheSong)
{
    struct Case
    {
        int presetCount;
        unsigned current;
        unsigned next, previous;
    };
    // With one preset there is nowhere to step, so both ids are 0. When the current id is 0 or,
    // like 77, not in the song, next means the first preset and previous the last.
    const Case cases[] = {
        {3, 3, 1, 2}, {3, 1, 2, 3}, {3, 2, 3, 1}, {1, 1, 0, 0}, {3, 0, 1, 3}, {3, 77, 1, 3},
    };
    for (const auto& c : cases)
    {
        presetsRoot().deleteRecursively();
        Instance a;
        auto& m = a.manager;
        const auto song = m.createSong(1);
        m.selectSong(song);
        // A new song has eight presets, and deletePreset acts on the current song, hence the
        // selectSong above. presetCount must be at least 1: the only preset of a song is emptied,
        // not removed, so a 0 would loop forever.
        while ((int) m.getPresetIds(1, song).size() > c.presetCount)
            m.deletePreset(m.getPresetIds(1, song).getLast());
        m.restoreSelection(1, song, c.current);
        EXPECT_EQ(m.getNextPresetId(), c.next) << c.presetCount << "/" << c.current;
        EXPECT_EQ(m.getPreviousPresetId(), c.previous) << c.presetCount << "/" << c.current;
        EXPECT_EQ(m.loadNextPreset(), c.next);
        if (c.next != 0)
            EXPECT_EQ(m.currentPresetId(), c.next);
    }
}

TEST_F(PresetOperations, DeleteBankRules)
{
    Instance a;
    auto& m = a.manager;
    m.deleteBank(1);
    EXPECT_EQ(m.getBankIds(), ids({1})) << "the last bank stays";

    const auto second = m.createBank();
    const auto third = m.createBank();
    m.deleteBank(second);
    EXPECT_FALSE(bankFolder(second).exists());
    EXPECT_EQ(m.getBankIds(), ids({1, third}));
    EXPECT_EQ(m.currentBankId(), 1u) << "deleting another bank keeps the selection";

    m.selectBank(third);
    a.set("slot0_k0", 0.9f);
    int loads = 0;
    // Set after selectBank, so that the count covers the delete alone.
    m.onAfterLoad = [&] { ++loads; };
    m.deleteBank(third);
    EXPECT_EQ(m.currentBankId(), 1u);
    EXPECT_EQ(m.currentSongId(), 1u);
    EXPECT_EQ(m.currentPresetId(), 1u);
    EXPECT_EQ(loads, 1) << "the first preset of the first bank is loaded";
    EXPECT_FLOAT_EQ(a.plain("slot0_k0"), 0.5f);
}

TEST_F(PresetOperations, DeleteSongRules)
{
    Instance a;
    auto& m = a.manager;
    m.selectSong(2);
    m.deleteSong(1, 2);
    EXPECT_EQ(m.getSongIds(1), ids({1, 3}));
    EXPECT_FALSE(songFolder(1, 2).exists());
    // Deleting the current preset moves on to its neighbour, but deleting the current song goes to
    // song 1 and not to the 3 that took its place.
    EXPECT_EQ(m.currentSongId(), 1u);
    EXPECT_EQ(m.currentPresetId(), 1u);

    m.deleteSong(1, 3);
    m.deleteSong(1, 1);
    EXPECT_EQ(m.getSongIds(1), ids({1})) << "the last song of a bank stays";
}

TEST_F(PresetOperations, DeletePresetRules)
{
    Instance a;
    auto& m = a.manager;
    const auto song = m.createSong(1);
    m.selectSong(song);
    for (unsigned id = 6; id <= 8; ++id)
        m.deletePreset(id);
    ASSERT_EQ(m.getPresetIds(1, song), ids({1, 2, 3, 4, 5}));

    // The current preset at index 2 of 5: the one that moves to index 2 is loaded.
    m.loadPreset(3);
    m.deletePreset(3);
    EXPECT_EQ(m.getPresetIds(1, song), ids({1, 2, 4, 5}));
    EXPECT_EQ(m.currentPresetId(), 4u);

    // The current last preset: the new last one is loaded.
    m.loadPreset(5);
    m.deletePreset(5);
    EXPECT_EQ(m.currentPresetId(), 4u);

    // A preset that is not current: the selection stays.
    m.deletePreset(1);
    EXPECT_EQ(m.currentPresetId(), 4u);
    EXPECT_EQ(m.getPresetIds(1, song), ids({2, 4}));

    m.deletePreset(2);
    // The new name makes the reset visible: after the delete the preset keeps id 4 but is called
    // "Preset 1".
    m.renamePreset(1, song, 4, "Only");
    a.set("slot0_k0", 0.9f);
    ASSERT_TRUE(m.saveCurrentPreset());
    const auto file = m.getCurrentPresetFile();
    ASSERT_TRUE(file.existsAsFile());
    m.deletePreset(4);
    EXPECT_EQ(m.getPresetIds(1, song), ids({4})) << "the only preset is emptied, not removed";
    EXPECT_EQ(m.getPresetName(1, song, 4), "Preset 1");
    EXPECT_FALSE(file.exists());
    EXPECT_FLOAT_EQ(a.plain("slot0_k0"), 0.5f) << "the emptied current preset resets the parameters";
}

TEST_F(PresetOperations, RenamesAreStoredUnchanged)
{
    Instance a;
    auto& m = a.manager;
    m.renameBank(1, "");
    EXPECT_EQ(m.getBankName(1), "");
    // The result follows the bank's name: while no bank is called "Factory" it is 0.
    EXPECT_EQ(m.getFactoryBankId(), 0u);
    m.renameBank(1, "Factory");
    EXPECT_EQ(m.getFactoryBankId(), 1u);
    m.renameSong(1, 1, "  spaced & <odd> \"name\"  ");
    // Built after the renames, so it reads the names from the files: markup characters and outer
    // spaces have to survive the round trip through XML.
    Instance b;
    EXPECT_EQ(b.manager.getSongName(1, 1), "  spaced & <odd> \"name\"  ");
    m.renamePreset(1, 1, 99, "nobody");
    EXPECT_EQ(m.getPresetName(1, 1, 99), "");
}

TEST_F(PresetOperations, SelectingSetsIdsAndClearsTheSnapshot)
{
    Instance a;
    auto& m = a.manager;
    m.createBank();
    m.selectBank(2);
    EXPECT_EQ(m.currentSongId(), 1u);
    EXPECT_EQ(m.currentPresetId(), 1u);
    // Unknown ids are ignored, here and for song 42 below, and leave the selection as it was.
    m.selectBank(99);
    EXPECT_EQ(m.currentBankId(), 2u);

    m.selectBank(1);
    m.selectSong(3);
    EXPECT_EQ(m.currentSongId(), 3u);
    EXPECT_EQ(m.currentPresetId(), 1u);
    m.selectSong(42);
    EXPECT_EQ(m.currentSongId(), 3u);

    // Selecting the current bank again resets the song and preset to the first ones.
    m.loadPreset(2);
    m.selectBank(1);
    EXPECT_EQ(m.currentSongId(), 1u);
    EXPECT_EQ(m.currentPresetId(), 1u);
}
