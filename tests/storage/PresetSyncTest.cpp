#include "PresetTestSupport.h"
#include "support/OtherProcess.h"
#include "support/TestSupport.h"

#include <atomic>
#include <thread>

using namespace sorvane::test;

namespace
{
class PresetSyncTest : public PresetLibraryTest
{
protected:
    struct Reports
    {
        int library = 0, bank = 0, song = 0, clipboard = 0;
        unsigned lastBank = 0, lastSong = 0;
    };

    static void record(PresetManager& m, Reports& r)
    {
        m.onLibraryChanged = [&r] { ++r.library; };
        m.onBankIndexChanged = [&r](unsigned b) { ++r.bank, r.lastBank = b; };
        m.onSongIndexChanged = [&r](unsigned b, unsigned s) { ++r.song, r.lastBank = b, r.lastSong = s; };
        m.onClipboardChanged = [&r] { ++r.clipboard; };
    }

    // Another process rewrites a file: a plain write, no manager of this process involved.
    static void editFromOutside(const juce::File& f, const juce::String& text) { writeText(f, text); }

    static void poll() { PresetSync::getSharedSync()->timerCallback(); }

    static void addEntry(const juce::File& index, const juce::String& closingTag, const juce::String& entry)
    {
        const auto text = fileText(index);
        ASSERT_NE(text.indexOf(closingTag), -1);
        editFromOutside(index, text.replace(closingTag, entry + closingTag));
    }

    // Their new song 2 of bank 2, with a saved preset.
    static void addTheirSong()
    {
        writeText(songFolder(2, 2).getChildFile("song.xml"),
                  fileText(songFolder(2, 1).getChildFile("song.xml")).replace("\"Song 1\"", "\"Theirs\""));
        writeText(songFolder(2, 2).getChildFile("0001.preset"), "<Parameters/>");
        addEntry(bankFolder(2).getChildFile("bank.xml"), "</BankIndex>", "<Song id=\"0002\" name=\"Theirs\"/>");
    }

    struct TheirEdit
    {
        const char* what;
        std::function<void()> outside;
        std::function<void(PresetManager&)> here;
        juce::File index; // must still list "Theirs"
        unsigned bankShown = 1, songShown = 1;
    };

    // Each case on a fresh library with a second bank: their edit, the watcher's look when
    // `pollBetween` (or none before the write), then this instance's write.
    static void expectTheirEntriesKept(const std::vector<TheirEdit>& cases, bool pollBetween)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what);
            presetsRoot().deleteRecursively();
            Instance a;
            ASSERT_EQ(a.manager.createBank(), 2u);
            a.manager.selectBank(c.bankShown);
            a.manager.selectSong(c.songShown);
            if (!pollBetween)
                poll();
            c.outside();
            if (pollBetween)
                poll();
            c.here(a.manager);
            EXPECT_NE(fileText(c.index).indexOf("\"Theirs\""), -1);
        }
    }

    // Their new bank 3, a copy of bank 2.
    static void addTheirBank()
    {
        writeText(bankFolder(3).getChildFile("bank.xml"), fileText(bankFolder(2).getChildFile("bank.xml"))
                                                               .replace("\"0002\"", "\"0003\"")
                                                               .replace("\"Bank 2\"", "\"Theirs\""));
        writeText(songFolder(3, 1).getChildFile("song.xml"), fileText(songFolder(2, 1).getChildFile("song.xml")));
        addEntry(presetsRoot().getChildFile("library.xml"), "</PresetLibrary>", "<Bank id=\"0003\" name=\"Theirs\"/>");
    }

    // Their new preset 5 of a song of the factory bank, saved.
    static std::function<void()> addTheirPreset(unsigned song)
    {
        return [song]
        {
            writeText(songFolder(1, song).getChildFile("0005.preset"), "<Parameters/>");
            addEntry(songFolder(1, song).getChildFile("song.xml"), "</SongIndex>",
                     "<Preset id=\"0005\" name=\"Theirs\"/>");
        };
    }
};
} // namespace

TEST_F(PresetSyncTest, InstancesOfOneProcessSeeEachOthersChangesAtOnceAndIgnoreTheirOwn)
{
    Instance a, b;
    Reports ra, rb;
    record(a.manager, ra);
    record(b.manager, rb);

    const auto bank = a.manager.createBank();
    EXPECT_EQ(b.manager.getBankName(bank), "Bank 2") << "seen without a poll";
    EXPECT_GE(rb.library, 1);
    EXPECT_EQ(ra.library + ra.bank + ra.song, 0) << "a manager's own writes are not reported to it";

    rb = {};
    a.manager.renameSong(1, 2, "Renamed");
    EXPECT_EQ(b.manager.getSongName(1, 2), "Renamed");
    EXPECT_EQ(rb.song, 1);
    EXPECT_EQ(rb.bank, 1);
    EXPECT_EQ(rb.lastBank, 1u);

    a.manager.copyToClipboard();
    EXPECT_EQ(rb.clipboard, 1);
    EXPECT_EQ(ra.clipboard, 0);

    // The writes were noted: the next poll finds nothing new.
    const auto before = rb.library + rb.bank + rb.song + rb.clipboard;
    poll();
    EXPECT_EQ(rb.library + rb.bank + rb.song + rb.clipboard, before);
}

TEST_F(PresetSyncTest, AnotherProcessesEditsArriveWithinOnePoll)
{
    Instance a;
    Reports r;
    record(a.manager, r);

    const auto library = presetsRoot().getChildFile("library.xml");
    auto text =
        fileText(library).replace("</PresetLibrary>", "  <Bank id=\"0007\" name=\"Theirs\"/>\r\n</PresetLibrary>");
    editFromOutside(library, text);
    EXPECT_EQ(a.manager.getBankName(7), "");
    poll();
    EXPECT_EQ(r.library, 1);
    EXPECT_EQ(a.manager.getBankName(7), "Theirs");

    // Two edits of the same song within one second: the second is seen as well.
    const auto song = songFolder(1, 1).getChildFile("song.xml");
    for (const auto* name : {"First Edit", "Second Edit"})
    {
        editFromOutside(song, fileText(song).replace("Sparkle Clean", name).replace("First Edit", name));
        poll();
        EXPECT_EQ(a.manager.getPresetName(1, 1, 1), name);
    }
    EXPECT_EQ(r.song, 2);

    ASSERT_TRUE(a.manager.copyToClipboard());
    ASSERT_TRUE(presetsRoot().getChildFile(".clipboard.xml").deleteFile());
    poll();
    EXPECT_EQ(r.clipboard, 1);
    EXPECT_FALSE(a.manager.hasClipboard());

    poll();
    EXPECT_EQ(r.library + r.bank + r.song + r.clipboard, 4) << "nothing changed since the last poll";
}

TEST_F(PresetSyncTest, EachInstancesSongIsPolled)
{
    Instance a, b;
    Reports ra;
    record(a.manager, ra);
    a.manager.selectSong(2);
    b.manager.selectSong(3);

    // Another process renames a preset of the song only `a` shows, then one of `b`'s song.
    const auto songA = songFolder(1, 2).getChildFile("song.xml");
    editFromOutside(songA, fileText(songA).replace("Boosted Tweed", "Elsewhere"));
    const auto songB = songFolder(1, 3).getChildFile("song.xml");
    editFromOutside(songB, fileText(songB).replace("Modern Metal", "Elsewhere Too"));
    poll();
    EXPECT_EQ(a.manager.getPresetName(1, 2, 2), "Elsewhere");
    EXPECT_EQ(a.manager.getPresetName(1, 3, 2), "Elsewhere Too");
    EXPECT_EQ(b.manager.getPresetName(1, 2, 2), "Elsewhere");
    EXPECT_EQ(ra.song, 2);

    // A later save by `a` does not overwrite the edit it has seen.
    a.manager.renameSong(1, 2, "Kept");
    EXPECT_NE(fileText(songA).indexOf("Elsewhere"), -1);
}

TEST_F(PresetSyncTest, WatchingANewSongTakesItsStampWithoutReporting)
{
    Instance a;
    Reports r;
    record(a.manager, r);
    const auto song = songFolder(1, 3).getChildFile("song.xml");
    editFromOutside(song, fileText(song).replace("Howling Lead", "Changed Before Watching"));
    a.manager.selectSong(3);
    poll();
    EXPECT_EQ(r.song, 0);
}

// An index another process left damaged is set aside by the first manager that reads it. The
// others of this process then find no file at all; they must still treat it as unreadable, or
// their next write would list none of the entries they hold.
TEST_F(PresetSyncTest, AnIndexLeftDamagedKeepsItsEntriesInEveryInstance)
{
    Instance a, b;
    b.manager.selectSong(2);
    poll();
    const auto bankIndex = bankFolder(1).getChildFile("bank.xml");
    const auto songIndex = songFolder(1, 2).getChildFile("song.xml");
    editFromOutside(bankIndex, fileText(bankIndex).dropLastCharacters(20));
    editFromOutside(songIndex, fileText(songIndex).dropLastCharacters(20));
    poll();
    for (auto* m : {&a.manager, &b.manager})
    {
        EXPECT_EQ(m->getSongIds(1), (juce::Array<unsigned>{1, 2, 3}));
        EXPECT_EQ(m->getPresetIds(1, 2), (juce::Array<unsigned>{1, 2, 3, 4}));
    }
    EXPECT_EQ(b.manager.currentSongId(), 2u);

    // The bank list read again (another instance adds a bank) finds the same unreadable indexes.
    a.manager.createBank();
    EXPECT_EQ(b.manager.getSongIds(1), (juce::Array<unsigned>{1, 2, 3}));
    EXPECT_EQ(b.manager.getPresetIds(1, 2), (juce::Array<unsigned>{1, 2, 3, 4}));

    b.manager.createSong(1);
    b.manager.createPreset(1, 2);
    EXPECT_NE(fileText(bankIndex).indexOf("\"Crunch &amp; Drive\""), -1);
    EXPECT_NE(fileText(songIndex).indexOf("\"Boosted Tweed\""), -1);
}

TEST_F(PresetSyncTest, LibraryRepairsTheSelectionWhenTheCurrentBankGoes)
{
    Instance a, b;
    const auto bank = a.manager.createBank();
    b.manager.selectBank(bank);
    EXPECT_EQ(b.manager.currentBankId(), bank);
    EXPECT_EQ(b.manager.currentSongId(), 1u);

    a.manager.deleteBank(bank);
    EXPECT_EQ(b.manager.currentBankId(), 1u);
    EXPECT_EQ(b.manager.currentSongId(), 1u);
    EXPECT_EQ(b.manager.currentPresetId(), 1u);
}

TEST_F(PresetSyncTest, BankChangeMovesTheSelectionOffADeletedSong)
{
    Instance a, b;
    b.manager.selectSong(2);
    a.manager.deleteSong(1, 2);
    EXPECT_EQ(b.manager.currentSongId(), 1u);
    EXPECT_EQ(b.manager.currentPresetId(), 1u);
    EXPECT_EQ(b.manager.getSongIds(1), (juce::Array<unsigned>{1, 3}));
}

TEST_F(PresetSyncTest, SongChangeMovesTheSelectionOffADeletedPreset)
{
    Instance a, b;
    b.manager.loadPreset(3);
    a.manager.deletePreset(3);
    EXPECT_EQ(b.manager.currentPresetId(), 1u);
    EXPECT_EQ(b.manager.getPresetIds(1, 1), (juce::Array<unsigned>{1, 2, 4}));
}

TEST_F(PresetSyncTest, PendingSelectionIsRestoredWhenTheLibraryGainsItsBank)
{
    Instance a, b;
    b.manager.restoreSelection(2, 1, 3);
    EXPECT_TRUE(b.manager.hasPendingSelection());
    EXPECT_EQ(b.manager.getCurrentBankIdHex(), "0002");

    EXPECT_EQ(a.manager.createBank(), 2u);
    EXPECT_FALSE(b.manager.hasPendingSelection());
    EXPECT_EQ(b.manager.currentBankId(), 2u);
    EXPECT_EQ(b.manager.currentSongId(), 1u);
    EXPECT_EQ(b.manager.currentPresetId(), 3u);
}

TEST_F(PresetSyncTest, TheWatcherLivesAsLongAsItsManagers)
{
    std::weak_ptr<PresetSync> first;
    {
        Instance a, b;
        first = PresetSync::getSharedSync();
        EXPECT_FALSE(first.expired());
    }
    EXPECT_TRUE(first.expired());

    // Changes made while no instance existed are the new watcher's starting point.
    const auto library = presetsRoot().getChildFile("library.xml");
    editFromOutside(
        library, fileText(library).replace("</PresetLibrary>", "<Bank id=\"0009\" name=\"Offline\"/></PresetLibrary>"));
    Instance c;
    Reports r;
    record(c.manager, r);
    poll();
    EXPECT_EQ(r.library, 0);
    EXPECT_EQ(c.manager.getBankName(9), "Offline");
}

TEST_F(PresetSyncTest, ManagersMayComeAndGoFromACallback)
{
    Instance a;
    auto b = std::make_unique<Instance>();
    auto c = std::make_unique<Instance>();
    int cCalls = 0;
    c->manager.onLibraryChanged = [&] { ++cCalls; };
    b->manager.onLibraryChanged = [&] { c.reset(); };
    a.manager.createBank();
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(cCalls, 0);
}

TEST_F(PresetSyncTest, TheTimerPollsByItself)
{
    Instance a;
    Reports r;
    record(a.manager, r);
    ASSERT_TRUE(PresetSync::getSharedSync()->isTimerRunning());
    EXPECT_EQ(PresetSync::getSharedSync()->getTimerInterval(), 1000);
    ASSERT_TRUE(a.manager.copyToClipboard());
    ASSERT_TRUE(presetsRoot().getChildFile(".clipboard.xml").deleteFile());
    EXPECT_TRUE(pumpUntil([&] { return r.clipboard == 1; }, 3000));
}

// In a VST3 host on Linux the host's thread makes managers and switches their songs while the poll
// runs on the plug-in's own message thread. Under ThreadSanitizer this shows any unguarded stamp.
TEST_F(PresetSyncTest, SongsSwitchedOnAnotherThreadWhileThePollRuns)
{
    struct Owner : PresetSync::Listener
    {
        void libraryChanged(PresetManager*) override {}
        void bankIndexChanged(unsigned, PresetManager*) override {}
        void songIndexChanged(unsigned, unsigned, PresetManager*) override {}
        void clipboardChanged(PresetManager*) override {}
    } owner;
    Instance a;
    const auto sync = PresetSync::getSharedSync();
    std::atomic<bool> done{false};
    std::thread host(
        [&]
        {
            for (unsigned i = 0; i < 300; ++i)
                sync->watch(&owner, 1, 1 + i % 3);
            done = true;
        });
    while (!done)
        poll();
    host.join();
    sync->removeListener(&owner);

    // The watched set is still whole: an outside edit of the song `a` shows arrives.
    Reports r;
    record(a.manager, r);
    a.manager.selectSong(2);
    const auto song = songFolder(1, 2).getChildFile("song.xml");
    editFromOutside(song, fileText(song).replace("Boosted Tweed", "Edited Meanwhile"));
    poll();
    EXPECT_EQ(r.song, 1);
    EXPECT_EQ(a.manager.getPresetName(1, 2, 2), "Edited Meanwhile");
}

// Another process (a standalone copy, or a host that runs plug-ins in separate processes) changes a
// bank or song that no instance here shows, so nothing polls it. Once the user turns to it here,
// the next write of its index must keep what the other process added.
TEST_F(PresetSyncTest, AnIndexChangedUnwatchedByAnotherProcessKeepsItsEntriesWhenWrittenHere)
{

    expectTheirEntriesKept({
        {"bank chosen, then a song added", addTheirSong,
         [](PresetManager& m)
         {
             m.selectBank(2);
             m.createSong(2);
         },
         bankFolder(2).getChildFile("bank.xml")},
        {"bank renamed from the bank list", addTheirSong, [](PresetManager& m) { m.renameBank(2, "Gigs"); },
         bankFolder(2).getChildFile("bank.xml")},
        {"song chosen, then a preset added", addTheirPreset(3),
         [](PresetManager& m)
         {
             m.selectSong(3);
             m.createPreset(1, 3);
         },
         songFolder(1, 3).getChildFile("song.xml")},
        {"song chosen, then a preset renamed", addTheirPreset(3),
         [](PresetManager& m)
         {
             m.selectSong(3);
             m.renamePreset(1, 3, 1, "Mine");
         },
         songFolder(1, 3).getChildFile("song.xml")},
        {"song renamed from the song list", addTheirPreset(3), [](PresetManager& m) { m.renameSong(1, 3, "Mine"); },
         songFolder(1, 3).getChildFile("song.xml")},
        {"selection restored by the host, then a preset added", addTheirPreset(3),
         [](PresetManager& m)
         {
             m.restoreSelection(1, 3, 1);
             m.createPreset(1, 3);
         },
         songFolder(1, 3).getChildFile("song.xml")},
        {"shown song deleted, then a preset added to the song shown instead", addTheirPreset(1),
         [](PresetManager& m)
         {
             m.deleteSong(1, 2);
             m.createPreset(1, 1);
         },
         songFolder(1, 1).getChildFile("song.xml"), 1, 2},
        {"shown bank deleted, then a preset added to the bank shown instead", addTheirPreset(1),
         [](PresetManager& m)
         {
             m.deleteBank(2);
             m.createPreset(1, 1);
         },
         songFolder(1, 1).getChildFile("song.xml"), 2, 1},
    }, true);
}

// The watcher looks at the bank list and the shown bank and song once a second: another process's edit
// of them within that second is read before a write here, not overwritten by the older listing.
TEST_F(PresetSyncTest, AnEditOfTheShownListsBeforeThePollKeepsItsEntriesWhenWrittenHere)
{
    expectTheirEntriesKept({
        {"preset saved", addTheirPreset(1), [](PresetManager& m) { EXPECT_TRUE(m.saveCurrentPreset()); },
         songFolder(1, 1).getChildFile("song.xml")},
        {"preset added", addTheirPreset(1), [](PresetManager& m) { m.createPreset(1, 1); },
         songFolder(1, 1).getChildFile("song.xml")},
        {"preset renamed", addTheirPreset(1), [](PresetManager& m) { m.renamePreset(1, 1, 2, "Mine"); },
         songFolder(1, 1).getChildFile("song.xml")},
        {"preset moved", addTheirPreset(1), [](PresetManager& m) { m.movePreset(2, 0); },
         songFolder(1, 1).getChildFile("song.xml")},
        {"preset deleted", addTheirPreset(1), [](PresetManager& m) { m.deletePreset(2); },
         songFolder(1, 1).getChildFile("song.xml")},
        {"song added", addTheirSong, [](PresetManager& m) { m.createSong(2); }, bankFolder(2).getChildFile("bank.xml"),
         2},
        {"song moved", addTheirSong, [](PresetManager& m) { m.moveSong(2, 1, 1); },
         bankFolder(2).getChildFile("bank.xml"), 2},
        {"song renamed", addTheirSong, [](PresetManager& m) { m.renameSong(2, 1, "Mine"); },
         bankFolder(2).getChildFile("bank.xml"), 2},
        {"bank added", addTheirBank, [](PresetManager& m) { m.createBank(); }, presetsRoot().getChildFile("library.xml")},
        {"bank renamed", addTheirBank, [](PresetManager& m) { m.renameBank(2, "Mine"); },
         presetsRoot().getChildFile("library.xml")},
        {"bank moved", addTheirBank, [](PresetManager& m) { m.moveBank(2, 0); },
         presetsRoot().getChildFile("library.xml")},
        {"bank deleted", addTheirBank, [](PresetManager& m) { m.deleteBank(2); },
         presetsRoot().getChildFile("library.xml")},
    }, false);

    // Their deletion of the shown preset: a save before the poll would list it again and write the
    // sound to it; nothing is written, and the selection moves off it.
    presetsRoot().deleteRecursively();
    Instance a;
    ASSERT_TRUE(a.manager.loadPreset(2));
    poll();
    const auto index = songFolder(1, 1).getChildFile("song.xml");
    auto xml = readXml(index);
    ASSERT_NE(xml, nullptr);
    xml->removeChildElement(xml->getChildByAttribute("id", "0002"), true);
    editFromOutside(index, xml->toString());
    ASSERT_TRUE(a.manager.getPresetFile(1, 1, 2).deleteFile());
    EXPECT_FALSE(a.manager.saveCurrentPreset());
    EXPECT_EQ(a.manager.getLastError(), "The selection changed");
    EXPECT_EQ(fileText(index).indexOf("\"0002\""), -1);
    EXPECT_FALSE(a.manager.getPresetFile(1, 1, 2).exists());
    EXPECT_NE(a.manager.currentPresetId(), 2u);
}

// Another process in the middle of rewriting the shown song's index (it read it, holds the lock and
// has not written yet): a preset added here waits for that write and adds to it.
TEST_F(PresetSyncTest, AnotherProcessRewritingAnIndexIsWaitedFor)
{
    Instance a;
    poll();
    const auto index = songFolder(1, 1).getChildFile("song.xml");
    OtherProcessWrite other(PresetSync::getSharedSync()->getLockFile().getFullPathName().toStdString(),
                            index.getFullPathName().toStdString(),
                            fileText(index)
                                .replace("</SongIndex>", "<Preset id=\"0009\" name=\"Theirs\"/></SongIndex>")
                                .toStdString(),
                            300);
    ASSERT_TRUE(other.started());
    const auto id = a.manager.createPreset(1, 1);
    ASSERT_TRUE(other.finish());
    EXPECT_NE(fileText(index).indexOf("\"Theirs\""), -1);
    EXPECT_NE(fileText(index).indexOf("<Preset id=\"" + PresetManager::toHexId(id) + "\""), -1);
}

// The same re-read can find that the song or preset this instance shows is gone. Its own write then
// takes the stamp the watcher would have reported, so the selection must move off it there and then.
TEST_F(PresetSyncTest, AReadAgainThatDropsTheShownEntryMovesTheSelection)
{
    const auto dropEntry = [](const juce::File& index, unsigned id)
    {
        auto xml = readXml(index);
        ASSERT_NE(xml, nullptr);
        for (auto* e : xml->getChildIterator())
            if (e->getStringAttribute("id") == PresetManager::toHexId(id))
            {
                xml->removeChildElement(e, true);
                break;
            }
        editFromOutside(index, xml->toString());
    };

    Instance a;
    a.manager.selectSong(2);
    dropEntry(bankFolder(1).getChildFile("bank.xml"), 2);
    a.manager.renameBank(1, "Mine");
    EXPECT_EQ(a.manager.getSongIds(1), (juce::Array<unsigned>{1, 3}));
    EXPECT_EQ(a.manager.currentSongId(), 1u);
    EXPECT_EQ(a.manager.currentPresetId(), 1u);

    a.manager.selectSong(3);
    ASSERT_TRUE(a.manager.loadPreset(2));
    dropEntry(songFolder(1, 3).getChildFile("song.xml"), 2);
    a.manager.renameSong(1, 3, "Leads");
    EXPECT_EQ(a.manager.getPresetIds(1, 3), (juce::Array<unsigned>{1, 3, 4}));
    EXPECT_EQ(a.manager.currentPresetId(), 1u);
}
