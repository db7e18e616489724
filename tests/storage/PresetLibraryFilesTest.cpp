/*
 * Exercises PresetManager through the files it keeps: library.xml lists the banks, each bank.xml
 * its songs and each song.xml its presets, while the preset contents sit in .preset files beside
 * them. The indexes are read when an Instance is built, so many tests write files first, build the
 * Instance, then check the ids and names it reports or the files it wrote. The rules they hold it
 * to are that a new id does not fall on one already in use, a damaged index is kept under another
 * name, and a failed write leaves what was there.
 */
#include "PresetTestSupport.h"

using namespace sorvane::test;

namespace
{
// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class LibraryFiles : public PresetLibraryTest
{
};

// Returns a marker text when the file cannot be read, so a comparison fails with a visible reason
// instead of using a null pointer.
juce::String attr(const juce::File& f, const char* name)
{
    auto xml = readXml(f);
    return xml != nullptr ? xml->getStringAttribute(name) : juce::String("<unreadable>");
}
} // namespace

TEST_F(LibraryFiles, FirstStartCreatesTheFactoryIndexFilesButNoPresetFile)
{
    Instance a;
    auto library = readXml(presetsRoot().getChildFile("library.xml"));
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(library->hasTagName("PresetLibrary"));
    EXPECT_EQ(library->getStringAttribute("version"), "2");
    // A counter holds the next free id, not the number of entries: one bank gives "0002", three
    // songs "0004" and four presets "0005".
    EXPECT_EQ(library->getStringAttribute("nextBankId"), "0002");
    ASSERT_EQ(library->getNumChildElements(), 1);
    EXPECT_EQ(library->getChildElement(0)->getStringAttribute("id"), "0001");
    EXPECT_EQ(library->getChildElement(0)->getStringAttribute("name"), "Factory");

    auto bank = readXml(bankFolder(1).getChildFile("bank.xml"));
    ASSERT_NE(bank, nullptr);
    EXPECT_TRUE(bank->hasTagName("BankIndex"));
    EXPECT_EQ(bank->getStringAttribute("nextSongId"), "0004");
    const juce::StringArray songNames{"Clean Tones", "Crunch & Drive", "High Gain & Lead"};
    ASSERT_EQ(bank->getNumChildElements(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(bank->getChildElement(i)->getStringAttribute("name"), songNames[i]);
        // Ids start at 1 because 0 stands for "none", hence the i + 1.
        auto song = readXml(songFolder(1, (unsigned) i + 1).getChildFile("song.xml"));
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->getStringAttribute("id"), PresetManager::toHexId((unsigned) i + 1));
        EXPECT_EQ(song->getStringAttribute("nextPresetId"), "0005");
        EXPECT_EQ(song->getNumChildElements(), 4);
    }
    EXPECT_EQ(a.manager.getPresetName(1, 3, 2), "Modern Metal");
    // The preset names come from song.xml alone; starting up writes no preset contents.
    EXPECT_EQ(countFiles("*.preset"), 0);

    EXPECT_EQ(a.manager.currentBankId(), 1u);
    EXPECT_EQ(a.manager.currentSongId(), 1u);
    EXPECT_EQ(a.manager.currentPresetId(), 1u);
    EXPECT_EQ(a.manager.getFactoryBankId(), 1u);
}

TEST_F(LibraryFiles, IdTextForms)
{
    struct Case
    {
        unsigned id;
        const char* text;
    };
    // Four digits are the least, not the most: 31 is padded to "001f", while 65536 needs five and
    // becomes "10000". Each pair is checked in both directions, up to 0xfffffffe, the highest id
    // the reader accepts.
    for (const auto& c : {Case{0, "0000"}, Case{1, "0001"}, Case{31, "001f"}, Case{42, "002a"}, Case{65535, "ffff"},
                          Case{65536, "10000"}, Case{0xfffffffeu, "fffffffe"}})
    {
        EXPECT_EQ(PresetManager::toHexId(c.id), c.text) << c.id;
        EXPECT_EQ(PresetManager::parseHexId(c.text), c.id) << c.text;
    }
    // Parsing does not reject odd text. Empty text gives 0, the "none" id, and characters that are
    // not hex digits are passed over, so "zz2a" reads as 2a.
    EXPECT_EQ(PresetManager::parseHexId(""), 0u);
    EXPECT_EQ(PresetManager::parseHexId("0x1F"), 0x1fu);
    EXPECT_EQ(PresetManager::parseHexId("zz2a"), 0x2au);

    Instance a;
    // Folder and file names use the same text form, including the fifth digit. getPresetFile only
    // builds a path: none of these ids exists here.
    EXPECT_EQ(a.manager.getPresetFile(65536, 31, 3).getFullPathName(),
              presetsRoot().getChildFile("Bank_10000/Song_001f/0003.preset").getFullPathName());
}

TEST_F(LibraryFiles, ReaderDefaultsAndCounters)
{
    // Bank 0002 has no bank.xml and no name; bank 00ff has neither; "0000" and a missing id are
    // skipped; the counter rises above the highest id read.
    writeText(presetsRoot().getChildFile("library.xml"),
              R"(<PresetLibrary version="2" nextBankId="0002">
                   <Bank id="0001" name="One"/>
                   <Bank name="no id"/>
                   <Bank id="0000" name="zero"/>
                   <Bank id="0002"/>
                   <Bank id="00ff" name=""/>
                   <Other id="0003"/>
                 </PresetLibrary>)");
    // Gives bank 1 a name other than the library's "One", and a song counter of 0, too low for the
    // songs it lists.
    writeText(bankFolder(1).getChildFile("bank.xml"),
              R"(<BankIndex version="2" id="0001" name="Stored Name" nextSongId="0000">
                   <Song id="0003" name="Three"/><Song id="0001"/>
                 </BankIndex>)");
    writeText(
        songFolder(1, 3).getChildFile("song.xml"),
        R"(<SongIndex version="2" id="0003" nextPresetId="0001"><Preset id="0007"/><Preset id="0002" name="Two"/></SongIndex>)");

    Instance a;
    auto& m = a.manager;
    // The order is that of the file, not of the ids. The element named Other is not a bank, so its
    // id 3 must not show up.
    EXPECT_EQ(m.getBankIds(), (juce::Array<unsigned>{1, 2, 0xff}));
    // Where the two files disagree, the name in bank.xml wins over the one in library.xml.
    EXPECT_EQ(m.getBankName(1), "Stored Name");
    EXPECT_EQ(m.getBankName(2), "Bank 2");
    // The fallback name counts places in the list: 0xff is the third bank kept, so it is "Bank 3",
    // not a name made from its id.
    EXPECT_EQ(m.getBankName(0xff), "Bank 3");
    EXPECT_EQ(m.getSongIds(1), (juce::Array<unsigned>{3, 1}));
    EXPECT_EQ(m.getSongName(1, 3), "Three");
    EXPECT_EQ(m.getSongName(1, 1), "Song 1");
    // Preset 7 keeps its place before 2, and having no name it is called after that place, "Preset
    // 1".
    EXPECT_EQ(m.getPresetIds(1, 3), (juce::Array<unsigned>{7, 2}));
    EXPECT_EQ(m.getPresetName(1, 3, 7), "Preset 1");
    // This song has no song.xml, which reads as a song without presets.
    EXPECT_TRUE(m.getPresetIds(1, 1).isEmpty());

    // Counters: library 0x100 (from 00ff), bank 1 at 4 (from song 3), song 3 at 8 (from preset 7).
    EXPECT_EQ(m.createBank(), 0x100u);
    EXPECT_EQ(m.createSong(1), 4u);
    EXPECT_EQ(m.createPreset(1, 3), 8u);
    // The selection is the first entry listed at each level, so song 3 and preset 7, not the
    // lowest ids. Creating a bank, a song and a preset has not moved it.
    EXPECT_EQ(m.currentBankId(), 1u);
    EXPECT_EQ(m.currentSongId(), 3u);
    EXPECT_EQ(m.currentPresetId(), 7u);
}

TEST_F(LibraryFiles, EmptyLibraryStaysEmpty)
{
    // A library that reads well but lists nothing is a valid state, unlike a missing one, so the
    // factory bank must not come back.
    writeText(presetsRoot().getChildFile("library.xml"), R"(<PresetLibrary version="2" nextBankId="0001"/>)");
    Instance a;
    EXPECT_TRUE(a.manager.getBankIds().isEmpty());
    EXPECT_EQ(a.manager.currentBankId(), 0u);
    EXPECT_FALSE(bankFolder(1).exists());
}

TEST_F(LibraryFiles, DuplicateAndWrappingIdsAreSkippedAndFullCountersRefuse)
{
    // Id ffffffff is refused because the counter above it would wrap to 0, and "1ffffffff" does
    // not fit in 32 bits. The accepted fffffffe pushes the library's counter to ffffffff, its last
    // value.
    writeText(presetsRoot().getChildFile("library.xml"),
              R"(<PresetLibrary version="2" nextBankId="0001">
                   <Bank id="0005" name="first"/><Bank id="0005" name="second"/><Bank id="ffffffff" name="wrap"/>
                   <Bank id="1ffffffff" name="too long"/><Bank id="fffffffe" name="last"/>
                 </PresetLibrary>)");
    // The song counter is full because the file says so, although the only song has id 1; a stored
    // counter above the ids read is kept.
    writeText(bankFolder(5).getChildFile("bank.xml"),
              R"(<BankIndex version="2" id="0005" name="first" nextSongId="ffffffff">
                   <Song id="0001" name="a"/><Song id="0001" name="b"/>
                 </BankIndex>)");
    writeText(songFolder(5, 1).getChildFile("song.xml"),
              R"(<SongIndex version="2" id="0001" name="a" nextPresetId="0001">
                   <Preset id="0002" name="x"/><Preset id="0002" name="y"/><Preset id="fffffffe" name="z"/>
                 </SongIndex>)");

    Instance a;
    auto& m = a.manager;
    // For a repeated id the first entry stays, with its name, and the later one is dropped.
    EXPECT_EQ(m.getBankIds(), (juce::Array<unsigned>{5, 0xfffffffeu}));
    EXPECT_EQ(m.getBankName(5), "first");
    EXPECT_EQ(m.getSongIds(5), (juce::Array<unsigned>{1}));
    EXPECT_EQ(m.getSongName(5, 1), "a");
    EXPECT_EQ(m.getPresetIds(5, 1), (juce::Array<unsigned>{2, 0xfffffffeu}));
    EXPECT_EQ(m.getPresetName(5, 1, 2), "x");

    // Every counter stands at 0xffffffff: creating would hand out an id that cannot be read back.
    const auto libraryBefore = fileText(presetsRoot().getChildFile("library.xml"));
    // 0 means that nothing was created. Neither the list in memory nor library.xml may change on
    // such a refusal.
    EXPECT_EQ(m.createBank(), 0u);
    EXPECT_EQ(m.createSong(5), 0u);
    EXPECT_EQ(m.createPreset(5, 1), 0u);
    EXPECT_EQ(m.getBankIds().size(), 2);
    EXPECT_EQ(fileText(presetsRoot().getChildFile("library.xml")), libraryBefore);
}

TEST_F(LibraryFiles, UnreadableLibraryIsSetAsideAndExistingIndexFilesAreKept)
{
    // The text ends inside the Bank element, as if writing had been cut off.
    const juce::String damaged = "<PresetLibrary version=\"2\"><Bank id=\"0001\" name=\"Mine\"";
    writeText(presetsRoot().getChildFile("library.xml"), damaged);
    const auto userBank =
        R"(<BankIndex version="2" id="0001" name="Mine" nextSongId="0002"><Song id="0001" name="Gig"/></BankIndex>)";
    writeText(bankFolder(1).getChildFile("bank.xml"), userBank);
    writeText(
        songFolder(1, 1).getChildFile("song.xml"),
        R"(<SongIndex version="2" id="0001" name="Gig" nextPresetId="0002"><Preset id="0001" name="Intro"/></SongIndex>)");
    writeText(songFolder(1, 1).getChildFile("0001.preset"), "<Parameters/>");

    Instance a;
    // The damaged file is renamed, not deleted, and its content must stay exactly as it was.
    const auto aside = presetsRoot().findChildFiles(juce::File::findFiles, false, "library.xml.bad-*");
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(aside[0].loadFileAsString(), damaged);
    // The suffix has the shape of a UTC time stamp: eight characters, T, six characters, Z.
    EXPECT_TRUE(aside[0].getFileName().matchesWildcard("library.xml.bad-????????T??????Z", false))
        << aside[0].getFileName();

    // Rebuilding the library only reads the bank's index; the text must be identical, not merely
    // equivalent.
    EXPECT_EQ(fileText(bankFolder(1).getChildFile("bank.xml")), userBank);
    EXPECT_EQ(a.manager.getBankName(1), "Mine");
    EXPECT_EQ(a.manager.getSongName(1, 1), "Gig");
    EXPECT_EQ(a.manager.getPresetName(1, 1, 1), "Intro");
    EXPECT_TRUE(songFolder(1, 1).getChildFile("0001.preset").existsAsFile());
    // The library was rebuilt from the folders on disk: bank 1 is the user's, no factory bank.
    EXPECT_EQ(a.manager.getBankIds(), (juce::Array<unsigned>{1}));
    // The factory bank has three songs, so a second song folder would mean that it had been
    // written into the user's bank.
    EXPECT_FALSE(songFolder(1, 2).exists());

    auto library = readXml(presetsRoot().getChildFile("library.xml"));
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(library->hasTagName("PresetLibrary"));
}

TEST_F(LibraryFiles, LibraryOfAnotherRootIsReplacedLikeAMissingOne)
{
    // Well-formed XML with the wrong root is set aside too. No bank folders exist here to rebuild
    // from, so the factory bank is created.
    writeText(presetsRoot().getChildFile("library.xml"), "<Something/>");
    Instance a;
    EXPECT_EQ(a.manager.getBankName(1), "Factory");
    EXPECT_EQ(presetsRoot().findChildFiles(juce::File::findFiles, false, "library.xml.bad-*").size(), 1);
}

TEST_F(LibraryFiles, FailedWritesLeaveOldFilesAndNoTemporaryFile)
{
    Instance a;
    Instance b;
    int bankReports = 0;
    // A second manager on the same files counts the bank index changes it hears of, so news of a
    // file that was never written would show up.
    b.manager.onBankIndexChanged = [&](unsigned) { ++bankReports; };

    // A file where the new bank's folder must go: its bank.xml and song.xml cannot be written.
    writeText(bankFolder(2), "not a folder");
    // The id is still handed out, since a failed write does not undo the bank in memory.
    const auto id = a.manager.createBank();
    ASSERT_EQ(id, 2u);
    EXPECT_EQ(fileText(bankFolder(2)), "not a folder");
    EXPECT_EQ(bankReports, 0) << "a failed write must not be announced";
    // The library itself was written and lists the bank (the model keeps the change).
    EXPECT_NE(fileText(presetsRoot().getChildFile("library.xml")).indexOf("Bank 2"), -1);

    // A folder where song.xml must go: the rename fails and the folder with its content stays.
    const auto songIndex = songFolder(1, 1).getChildFile("song.xml");
    ASSERT_TRUE(songIndex.deleteFile());
    // Creating the file also creates its parent folders, which turns song.xml into a folder. The
    // file inside keeps it from being empty, so it cannot be quietly replaced.
    ASSERT_TRUE(songIndex.getChildFile("keep.txt").create());
    a.manager.renamePreset(1, 1, 1, "Renamed");
    EXPECT_TRUE(songIndex.isDirectory());
    EXPECT_TRUE(songIndex.getChildFile("keep.txt").existsAsFile());

    // Checked after both kinds of failure: no half-written temporary file may remain from either.
    EXPECT_TRUE(temporaryFiles().isEmpty()) << temporaryFiles()[0].getFullPathName();
}

TEST_F(LibraryFiles, WritesCreateMissingFolders)
{
    Instance a;
    // The manager has already read the indexes, so it works from memory here and has to make the
    // folders again before it can write.
    ASSERT_TRUE(bankFolder(1).deleteRecursively());
    a.manager.renameSong(1, 2, "Back Again");
    EXPECT_EQ(attr(songFolder(1, 2).getChildFile("song.xml"), "name"), "Back Again");
    // A song's name is stored twice, in its own song.xml and in the bank's list, and a rename must
    // update both. Child 1 is the second song, id 2.
    EXPECT_EQ(readXml(bankFolder(1).getChildFile("bank.xml"))->getChildElement(1)->getStringAttribute("name"),
              "Back Again");
}

TEST_F(LibraryFiles, DamagedIndexFilesAreSetAsideBeforeTheyAreWrittenOver)
{
    // The library itself is sound in this test; the damage sits one level down in bank 1 and two
    // levels down in bank 2.
    writeText(
        presetsRoot().getChildFile("library.xml"),
        R"(<PresetLibrary version="2" nextBankId="0003"><Bank id="0001" name="A"/><Bank id="0002" name="B"/></PresetLibrary>)");
    // Bank 1's index holds a processing instruction inside its element (JUCE's parser would hang);
    // bank 2's song index is cut short.
    const juce::String damagedBank =
        R"(<BankIndex version="2" id="0001" name="A" nextSongId="0002"><?x?>b</BankIndex>)";
    writeText(bankFolder(1).getChildFile("bank.xml"), damagedBank);
    writeText(
        bankFolder(2).getChildFile("bank.xml"),
        R"(<BankIndex version="2" id="0002" name="B" nextSongId="0002"><Song id="0001" name="Gig"/></BankIndex>)");
    const juce::String damagedSong = R"(<SongIndex version="2" id="0001" name="Gig" nextPresetId="0002"><Preset id=")";
    writeText(songFolder(2, 1).getChildFile("song.xml"), damagedSong);

    Instance a;
    EXPECT_EQ(a.manager.getBankIds(), (juce::Array<unsigned>{1, 2}));
    // Bank 1 has no song folders and the song in bank 2 has no preset files, so a rebuild finds
    // nothing to list in either.
    EXPECT_TRUE(a.manager.getSongIds(1).isEmpty());
    EXPECT_TRUE(a.manager.getPresetIds(2, 1).isEmpty());

    // Adding a song and a preset rewrites both index files; the damaged ones are still there.
    EXPECT_NE(a.manager.createSong(1), 0u);
    EXPECT_NE(a.manager.createPreset(2, 1), 0u);
    for (const auto& [folder, name, text] : {std::tuple{bankFolder(1), "bank.xml.bad-*", damagedBank},
                                             std::tuple{songFolder(2, 1), "song.xml.bad-*", damagedSong}})
    {
        // Exactly one copy is expected: the rewrites that follow must not set the file aside a
        // second time.
        const auto asides = folder.findChildFiles(juce::File::findFiles, false, name);
        ASSERT_EQ(asides.size(), 1) << name;
        EXPECT_EQ(asides[0].loadFileAsString(), text);
    }
    EXPECT_NE(readXml(bankFolder(1).getChildFile("bank.xml")), nullptr);
}

// An index that was lost or could not be read no longer lists its entries, but their folders and
// preset files are still on disk: a new entry must take an id of its own, never theirs.
TEST_F(LibraryFiles, NewEntriesDoNotTakeTheFilesOfEntriesAnUnreadableIndexNoLongerLists)
{
    const juce::String userBank =
        R"(<BankIndex version="2" id="0002" name="Mine" nextSongId="0002"><Song id="0001" name="Gig"/></BankIndex>)";
    const juce::String userSong =
        R"(<SongIndex version="2" id="0001" name="Gig" nextPresetId="0002"><Preset id="0001" name="Intro"/></SongIndex>)";
    const juce::String userPreset = "<Parameters><PARAM id=\"inputGain\" value=\"-3.0\"/></Parameters>";
    // The user's one preset file, the file that a reused id would overwrite.
    const auto presetOf = [](unsigned bank) { return songFolder(bank, 1).getChildFile("0001.preset"); };

    struct Case
    {
        const char* what;
        unsigned bank; // the bank whose files must survive
        juce::File damaged;
    };
    for (const auto& c : {Case{"library", 2, presetsRoot().getChildFile("library.xml")},
                          Case{"bank index", 2, bankFolder(2).getChildFile("bank.xml")},
                          Case{"song index", 2, songFolder(2, 1).getChildFile("song.xml")}})
    {
        SCOPED_TRACE(c.what);
        // The three cases share the fixture's folder, so each starts from an empty root.
        presetsRoot().deleteRecursively();
        writeText(
            presetsRoot().getChildFile("library.xml"),
            R"(<PresetLibrary version="2" nextBankId="0003"><Bank id="0001" name="Factory"/><Bank id="0002" name="Mine"/></PresetLibrary>)");
        writeText(bankFolder(2).getChildFile("bank.xml"), userBank);
        writeText(songFolder(2, 1).getChildFile("song.xml"), userSong);
        writeText(presetOf(2), userPreset);
        // Replaces one of the files just written with text that cannot be parsed; the other two
        // indexes and the preset stay whole.
        writeText(c.damaged, "<cut short");
        // Read after the damage and used only in failure messages, so they show what the manager
        // had to work with.
        const auto bankText = fileText(bankFolder(2).getChildFile("bank.xml"));
        const auto songText = fileText(songFolder(2, 1).getChildFile("song.xml"));

        Instance a;
        auto& m = a.manager;
        // Accepts either outcome of the start: the old bank is listed again, or a new one is
        // created. The test is about the surviving files, so it does not insist on a rebuild. The
        // song below is chosen the same way.
        const auto bank = m.getBankIds().contains(2) ? 2u : m.createBank();
        ASSERT_NE(bank, 0u);
        const auto song = m.getSongIds(bank).isEmpty() ? m.createSong(bank) : m.getSongIds(bank)[0];
        ASSERT_NE(song, 0u);
        const auto preset = m.createPreset(bank, song);
        ASSERT_NE(preset, 0u);
        // Bank, song and preset are chosen from the outside in, because loading and saving act on
        // the current selection. The changed gain makes the saved text differ from the user's, so
        // a save into the wrong file cannot go unnoticed.
        m.selectBank(bank);
        m.selectSong(song);
        ASSERT_TRUE(m.loadPreset(preset));
        a.set("inputGain", 6.0f);
        ASSERT_TRUE(m.saveCurrentPreset());

        // The user's preset still holds -3.0. Had createPreset returned the old id in the old
        // song, the save would have replaced it.
        EXPECT_EQ(fileText(presetOf(2)), userPreset);
        // Looks for the old entry instead of comparing whole texts, because adding an entry may
        // properly rewrite an undamaged index.
        if (c.damaged != bankFolder(2).getChildFile("bank.xml"))
            EXPECT_EQ(fileText(bankFolder(2).getChildFile("bank.xml")).contains("Gig"), true) << bankText;
        if (c.damaged != songFolder(2, 1).getChildFile("song.xml"))
            EXPECT_EQ(fileText(songFolder(2, 1).getChildFile("song.xml")).contains("Intro"), true) << songText;
    }
}

// An index that does not read is rebuilt from the folders and files below it, the damaged copy is
// kept, and the window is told (through the manager's damage reports).
TEST_F(LibraryFiles, AnUnreadableIndexIsRebuiltFromTheFilesOnDisk)
{
    struct Case
    {
        const char* what;
        std::function<juce::File()> damaged;
        // Raw bytes with an explicit length, so a byte that is not valid UTF-8 reaches the file
        // unchanged and an empty string gives a file of zero bytes.
        std::string bytes;
        // Runs on the manager that was started after the damage was done.
        std::function<void(PresetManager&)> check;
    } cases[] = {
        {"library index with a Latin-1 byte in a bank name", [] { return presetsRoot().getChildFile("library.xml"); },
         "<PresetLibrary version=\"2\" nextBankId=\"0004\"><Bank id=\"0001\" name=\"Factory\"/>"
         "<Bank id=\"0002\" name=\"Caf\xe9\"/></PresetLibrary>",
         [](PresetManager& m)
         {
             // The damaged text names only banks 1 and 2, so bank 3 can only have been found by
             // its folder.
             EXPECT_EQ(m.getBankIds(), (juce::Array<unsigned>{1, 2, 3}));
             // "Gigs" comes from the bank's own index; the damaged library spelled this bank's
             // name differently.
             EXPECT_EQ(m.getBankName(2), "Gigs");
             EXPECT_EQ(m.getBankName(3), attr(bankFolder(3).getChildFile("bank.xml"), "name"));
             EXPECT_EQ(m.getSongName(2, 1), "Opener");
             EXPECT_EQ(m.getPresetName(2, 1, 2), "Solo");
             // Bank 1 keeps its three factory songs through the rebuild.
             EXPECT_EQ(m.getSongIds(1).size(), 3);
         }},
        {"library index of zero bytes", [] { return presetsRoot().getChildFile("library.xml"); }, "",
         [](PresetManager& m)
         {
             // An empty file counts as damaged, not as a library without banks, so the banks come
             // back from their folders.
             EXPECT_EQ(m.getBankIds(), (juce::Array<unsigned>{1, 2, 3}));
             EXPECT_EQ(m.getBankName(1), "Factory");
         }},
        {"bank index", [] { return bankFolder(2).getChildFile("bank.xml"); }, "<BankIndex",
         [](PresetManager& m)
         {
             // The setup deletes songs 2 and 3, so only folders 1 and 4 can be found.
             EXPECT_EQ(m.getSongIds(2), (juce::Array<unsigned>{1, 4}));
             EXPECT_EQ(m.getSongName(2, 1), "Opener");
             EXPECT_EQ(m.getSongName(2, 4), attr(songFolder(2, 4).getChildFile("song.xml"), "name"));
             EXPECT_EQ(m.getPresetName(2, 1, 2), "Solo");
             // The counter is worked out again from the folders: the highest is 4, so the next id
             // is 5 and not the free 2.
             EXPECT_EQ(m.createSong(2), 5u);
         }},
        {"song index", [] { return songFolder(2, 1).getChildFile("song.xml"); }, "<SongIndex><Preset id=",
         [](PresetManager& m)
         {
             // A preset comes back only if it has a file: 2 was saved by the setup and 7 was
             // written by hand.
             EXPECT_EQ(m.getPresetIds(2, 1), (juce::Array<unsigned>{2, 7}));
             // Its name was not in any index, so it is called after its place, second in the
             // rebuilt list, not after id 7.
             EXPECT_EQ(m.getPresetName(2, 1, 7), "Preset 2");
             EXPECT_EQ(m.createPreset(2, 1), 8u);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        presetsRoot().deleteRecursively();
        {
            // The inner block ends this manager before the damage is done, so it cannot write to
            // the files afterwards.
            Instance first;
            auto& m = first.manager;
            ASSERT_EQ(m.createBank(), 2u);
            m.renameBank(2, "Gigs");
            m.renameSong(2, 1, "Opener");
            m.renamePreset(2, 1, 2, "Solo");
            // Saving writes the current preset, so bank 2 and its preset 2 are selected first.
            // This puts 0002.preset on disk; the renames alone leave only index entries.
            m.selectBank(2);
            m.loadPreset(2);
            ASSERT_TRUE(m.saveCurrentPreset());
            ASSERT_EQ(m.createBank(), 3u);
            // Creating and deleting leaves a gap in the ids. A deleted id is not handed out again,
            // so the next songs get 3 and then 4.
            ASSERT_EQ(m.createSong(2), 2u);
            m.deleteSong(2, 2);
            ASSERT_EQ(m.createSong(2), 3u);
            m.deleteSong(2, 3);
            ASSERT_EQ(m.createSong(2), 4u);
        }
        // A preset file the song lists beyond those of a new song.
        writeText(songFolder(2, 1).getChildFile("0007.preset"), "<Parameters/>");
        const auto damaged = c.damaged();
        // The file is removed and made anew because appendData adds to the end; otherwise the old,
        // readable text would stay in front.
        ASSERT_TRUE(damaged.deleteFile());
        ASSERT_TRUE(damaged.create().wasOk());
        ASSERT_TRUE(damaged.appendData(c.bytes.data(), c.bytes.size()));

        Instance next;
        c.check(next.manager);
        // One damaged file gives one report, even though the rebuild reads several other files.
        const auto reports = next.manager.takeDamageReports();
        ASSERT_EQ(reports.size(), 1);
        EXPECT_TRUE(reports[0].startsWith(damaged.getFileName() + " in ")) << reports[0];
        const auto aside = damaged.getParentDirectory().findChildFiles(juce::File::findFiles, false,
                                                                      damaged.getFileName() + ".bad-*");
        // The report has to name the copy that was kept, so that it can be found again.
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(reports[0].contains(aside[0].getFileName())) << reports[0];
        EXPECT_NE(readXml(damaged), nullptr) << "the rebuilt index is written";
        // Taking the reports also empties the list, so the same damage is not told twice.
        EXPECT_TRUE(next.manager.takeDamageReports().isEmpty());
    }
}
