/*
 * Drives a PresetManager through loading, saving, pasting and applying presets and checks the live
 * parameters, the parameter tree and the files on disk. Each test builds one or two Instances,
 * moves parameters through them, then lets the manager write a file or puts a hand-made document
 * where the manager will read it. Two outcomes are kept apart: a missing preset file loads as
 * defaults, while a file that cannot be read is refused before anything live changes. The five
 * excluded parameters keep their live values through load, paste and apply, and a save leaves them
 * out.
 */
#include "PresetTestSupport.h"

using namespace sorvane::test;

namespace
{
class PresetLoadSave : public PresetLibraryTest
{
protected:
    // Both strings go into the XML unescaped, so `params` must already be well-formed elements.
    // Another root gives a document that parses but must be refused, as "PresetLibrary" and
    // "BankIndex" do below.
    static juce::String presetDocument(const juce::String& params, const juce::String& root = "Parameters")
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">" + params + "</" + root + ">";
    }

    static juce::String param(const juce::String& id, const juce::String& value)
    {
        return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
    }

    static void setExcludedToNonDefaults(Instance& i)
    {
        i.set("inputGain", 3.0f);
        i.set("outputGain", -4.0f);
        i.set("qualityMode", 1.0f);
        i.set("loadMode", 3.0f);
        i.set("manualBpm", 99.0f);
    }

    // Repeats the five values of setExcludedToNonDefaults, so a change to one needs the same
    // change to the other.
    static void expectExcludedKept(const Instance& i)
    {
        EXPECT_FLOAT_EQ(i.plain("inputGain"), 3.0f);
        EXPECT_FLOAT_EQ(i.plain("outputGain"), -4.0f);
        EXPECT_FLOAT_EQ(i.plain("qualityMode"), 1.0f);
        EXPECT_FLOAT_EQ(i.plain("loadMode"), 3.0f);
        EXPECT_NEAR(i.plain("manualBpm"), 99.0f, 1.0e-3);
    }
};
} // namespace

TEST_F(PresetLoadSave, LoadKeepsTheExcludedParametersAndGraftsThemLast)
{
    Instance a;
    auto& m = a.manager;
    // A full preset, as a save writes it, plus an "inputGain" that an older file might still hold.
    ASSERT_TRUE(m.loadPreset(2));
    // Preset 2 became current through the load above, so the save lands in its file. Without that
    // load the save would write preset 1, and the read below would find no file.
    a.set("slot0_k0", 0.25f);
    a.set("activeSlotCount", 2.0f);
    ASSERT_TRUE(m.saveCurrentPreset());
    auto xml = readXml(m.getPresetFile(1, 1, 2));
    ASSERT_NE(xml, nullptr);
    auto* legacy = xml->createNewChildElement("PARAM");
    legacy->setAttribute("id", "inputGain");
    legacy->setAttribute("value", -6.0);
    ASSERT_TRUE(xml->writeTo(m.getPresetFile(1, 1, 2)));

    ASSERT_TRUE(m.loadPreset(1));
    EXPECT_FLOAT_EQ(a.plain("slot0_k0"), 0.5f);
    setExcludedToNonDefaults(a);
    // The counters pin the order as well as the number of calls: onBeforeLoad runs while `after`
    // is still 0, and onAfterLoad runs once the loaded 0.25 is live.
    int before = 0, after = 0;
    m.onBeforeLoad = [&]
    {
        ++before;
        EXPECT_EQ(after, 0);
    };
    m.onAfterLoad = [&]
    {
        ++after;
        EXPECT_FLOAT_EQ(a.plain("slot0_k0"), 0.25f);
    };

    ASSERT_TRUE(m.loadPreset(2));
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(m.currentPresetId(), 2u);
    EXPECT_FLOAT_EQ(a.plain("slot0_k0"), 0.25f);
    EXPECT_FLOAT_EQ(a.plain("activeSlotCount"), 2.0f);
    expectExcludedKept(a);

    // The grafted children follow all others, in the order of the excluded list.
    const auto& state = a.processor.apvts.state;
    const int n = state.getNumChildren();
    // The file holds 449 saved entries plus the legacy one, and the tree ends with 449 + 5 = 454,
    // so the file's inputGain is replaced and not kept beside the grafted one. The excluded ids
    // sit at indexes 449 to 453. A parameter added to the layout changes this number here and in
    // SaveWritesNoExcludedIdAndSetsTheSnapshot.
    ASSERT_EQ(n, 454);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(state.getChild(n - 5 + i).getProperty("id").toString(), presetExcludedParamIds()[i]);
    EXPECT_FALSE(m.isPresetModified());
}

TEST_F(PresetLoadSave, MissingFileResetsEverythingButTheExcluded)
{
    Instance a;
    auto& m = a.manager;
    setExcludedToNonDefaults(a);
    a.set("slot3_k2", 0.9f);
    a.set("slot1_eq_b2_gain", 6.0f);
    // A new library holds no .preset file at all, so preset 4 is listed but has nothing on disk.
    // The load still succeeds and gives defaults.
    ASSERT_TRUE(m.loadPreset(4));
    EXPECT_FLOAT_EQ(a.plain("slot3_k2"), 0.5f);
    EXPECT_FLOAT_EQ(a.plain("slot1_eq_b2_gain"), 0.0f);
    expectExcludedKept(a);
    EXPECT_FALSE(m.isPresetModified());

    // Modified once a parameter moves more than 1e-6 (normalised) away from its default.
    a.set("slot3_k2", 0.5f + 1.0e-7f);
    // Near 0.5 floats lie about 6e-8 apart, so adding 1e-7 does give a different value, roughly
    // 1.2e-7 away, which the tolerance absorbs. The 0.01 step below is far outside it.
    EXPECT_FALSE(m.isPresetModified());
    a.set("slot3_k2", 0.51f);
    EXPECT_TRUE(m.isPresetModified());
    a.set("inputGain", 20.0f);
    a.set("slot3_k2", 0.5f);
    EXPECT_FALSE(m.isPresetModified()) << "the excluded ids are never compared";
}

TEST_F(PresetLoadSave, UnknownIdsDoNothing)
{
    Instance a;
    EXPECT_FALSE(a.manager.loadPreset(77));
    EXPECT_EQ(a.manager.currentPresetId(), 1u);
    // Zero ids leave no bank, song or preset current, and the calls after this must turn that into
    // a refusal or an empty result. The file count at the end shows that nothing was written.
    a.manager.restoreSelection(0, 0, 0);
    EXPECT_FALSE(a.manager.loadPreset(1)) << "no current song";
    EXPECT_FALSE(a.manager.saveCurrentPreset());
    EXPECT_FALSE(a.manager.isPresetModified());
    EXPECT_EQ(a.manager.getCurrentPresetFile(), juce::File());
    EXPECT_EQ(countFiles("*.preset"), 0);
}

TEST_F(PresetLoadSave, SaveWritesNoExcludedIdAndSetsTheSnapshot)
{
    Instance a, b;
    auto& m = a.manager;
    int songReports = 0;
    // The callback sits on `b` because a manager is not told of its own writes.
    b.manager.onSongIndexChanged = [&](unsigned, unsigned) { ++songReports; };

    a.set("slot2_k1", 0.75f);
    ASSERT_TRUE(m.saveCurrentPreset());
    EXPECT_EQ(songReports, 1) << "other instances are told that the song changed";
    auto xml = readXml(m.getCurrentPresetFile());
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("Parameters"));
    EXPECT_EQ(xml->getNumChildElements(), 454 - 5);
    for (const auto& id : presetExcludedParamIds())
        EXPECT_EQ(xml->getChildByAttribute("id", id), nullptr) << id;
    EXPECT_FALSE(m.isPresetModified());

    a.set("slot2_k1", 0.8f);
    EXPECT_TRUE(m.isPresetModified());
    // The check compares values with the saved content and is no sticky "touched" flag, so moving
    // back is enough to clear it.
    a.set("slot2_k1", 0.75f);
    EXPECT_FALSE(m.isPresetModified()) << "the saved value again";

    // Another instance saves the same preset: the next check compares with the new content,
    // even within the same second.
    b.set("slot2_k1", 0.1f);
    // Both instances start on preset 1, so this replaces the file behind `a`. Nothing moved in
    // `a`, yet its 0.75 counts as modified against the new 0.1.
    ASSERT_TRUE(b.manager.saveCurrentPreset());
    EXPECT_TRUE(m.isPresetModified());
    a.set("slot2_k1", 0.1f);
    EXPECT_FALSE(m.isPresetModified());
}

TEST_F(PresetLoadSave, FailedSaveChangesNothing)
{
    Instance a;
    auto& m = a.manager;
    ASSERT_TRUE(songFolder(1, 1).deleteRecursively());
    // A plain file in the folder's place means the folder cannot be created, so the save must
    // fail, keep the blocking file's text and leave no temporary file behind.
    writeText(songFolder(1, 1), "a file where the song folder must go");
    EXPECT_FALSE(m.saveCurrentPreset());
    EXPECT_EQ(fileText(songFolder(1, 1)), "a file where the song folder must go");
    EXPECT_TRUE(temporaryFiles().isEmpty());
}

TEST_F(PresetLoadSave, FactorySizedPresetIsNotModifiedAfterItsSnapshotIsReread)
{
    // A preset file holding only some of the ids (as the factory documents do): the check compares
    // per id, only the ids the file holds.
    Instance a;
    auto& m = a.manager;
    writeText(m.getPresetFile(1, 1, 1),
              presetDocument(param("slot0_k0", "0.699999988079071") + param("slot0Module", "0.0")));
    ASSERT_TRUE(m.loadPreset(1));
    // Dropping the snapshot makes the next check rebuild it from the file, which lists two ids.
    // slot5_eq_b0_gain is then not compared, whereas slot0_k0 at 0.71 differs from the stored 0.7.
    m.clearSavedSnapshot();
    EXPECT_FALSE(m.isPresetModified());
    a.set("slot5_eq_b0_gain", 3.0f);
    EXPECT_FALSE(m.isPresetModified()) << "an id the file does not hold";
    a.set("slot0_k0", 0.71f);
    EXPECT_TRUE(m.isPresetModified());
}

// A preset that leaves ids out (as the factory documents do) gives their state entries no value
// until the parameter moves: an empty slot loaded next is still at its defaults, unmodified.
TEST_F(PresetLoadSave, EmptySlotAfterAPartialPresetIsNotModified)
{
    Instance a;
    auto& m = a.manager;
    writeText(m.getPresetFile(1, 1, 1), presetDocument(param("slot0_k0", "0.25")));
    ASSERT_TRUE(m.loadPreset(1));
    ASSERT_TRUE(m.loadPreset(2));
    EXPECT_FALSE(m.isPresetModified());
    a.set("slot3_k2", 0.8f);
    EXPECT_TRUE(m.isPresetModified()) << "a left-out id still counts once it moves";
}

TEST_F(PresetLoadSave, UnreadablePresetFilesNeverBecomeCurrentOrLive)
{
    struct Case
    {
        const char* what;
        juce::String text;
    };
    // One case per way to fail: XML cut off before its closing tags, a complete document whose
    // root is not "Parameters", and a file of zero length, which must not pass for a missing file
    // and load as defaults.
    const Case cases[] = {
        {"not XML", "<Parameters><PARAM id=\"slot0_k0\" value=\"0.1\""},
        {"another root", presetDocument(param("slot0_k0", "0.1"), "PresetLibrary")},
        {"empty", ""},
    };
    for (const auto& c : cases)
    {
        presetsRoot().deleteRecursively();
        Instance a;
        auto& m = a.manager;
        writeText(m.getPresetFile(1, 1, 2), c.text);
        a.set("slot0_k0", 0.9f);
        int loads = 0;
        // onBeforeLoad must not run either: the file is judged before the load announces itself,
        // so a listener never sees the start of a load that then fails.
        m.onBeforeLoad = [&] { ++loads; };
        EXPECT_FALSE(m.loadPreset(2)) << c.what;
        EXPECT_EQ(m.currentPresetId(), 1u) << c.what << ": the previous selection stays";
        EXPECT_NE(m.getLastError(), "") << c.what;
        EXPECT_EQ(loads, 0) << c.what;
        EXPECT_FLOAT_EQ(a.plain("slot0_k0"), 0.9f) << c.what;
        EXPECT_EQ(a.processor.apvts.state.getType().toString(), "Parameters") << c.what;

        // Now the unreadable file is current (another instance selected it): it reads as unmodified.
        writeText(m.getPresetFile(1, 1, 1), c.text);
        EXPECT_FALSE(m.isPresetModified()) << c.what;
    }
}

TEST_F(PresetLoadSave, NonFiniteValuesAreDroppedOnLoadPasteAndApply)
{
    // A dropped PARAM is absent from the applied state, so its parameter takes its default like any
    // id a preset does not hold; no NaN or infinity ever reaches a parameter.
    Instance a;
    auto& m = a.manager;
    // slot0_k3 is the one valid entry and must come through beside its bad neighbours. "1e999" has
    // the form of a number but lies beyond the double range, which ends near 1.8e308.
    const auto params = param("slot0_k0", "nan") + param("slot0_k1", "inf") + param("slot0_k2", "-inf") +
                        param("slot0_k3", "0.25") + param("slot0_k4", "abc") + param("slot1InGain", "1e999");
    const auto expectCleanState = [&](const char* where)
    {
        for (const auto& id : {"slot0_k0", "slot0_k1", "slot0_k2", "slot0_k4", "slot1InGain"})
            EXPECT_FLOAT_EQ(a.plain(id), 0.5f) << where << " " << id;
        // An entry without a value passes here, because a void var converts to 0.0. Only a stored
        // NaN or infinity fails.
        for (const auto& c : a.processor.apvts.state)
            EXPECT_TRUE(std::isfinite((double) c.getProperty("value")))
                << where << " " << c.getProperty("id").toString();
        for (auto* p : a.processor.getParameters())
            EXPECT_TRUE(std::isfinite(p->getValue())) << where;
    };
    const auto setLive = [&]
    {
        for (const auto& id : {"slot0_k0", "slot0_k1", "slot0_k2", "slot0_k3", "slot0_k4", "slot1InGain"})
            a.set(id, 0.9f);
    };

    setLive();
    writeText(m.getPresetFile(1, 1, 2), presetDocument(params));
    ASSERT_TRUE(m.loadPreset(2));
    EXPECT_FLOAT_EQ(a.plain("slot0_k3"), 0.25f);
    expectCleanState("load");

    setLive();
    writeText(presetsRoot().getChildFile(".clipboard.xml"), presetDocument(params));
    ASSERT_TRUE(m.pasteFromClipboard());
    EXPECT_FLOAT_EQ(a.plain("slot0_k3"), 0.25f);
    expectCleanState("paste");

    setLive();
    // copyState returns an independent copy, so writing NaN into it leaves the live tree alone.
    // slot0_k3 is expected at 0.9 this time because the copy was taken after setLive.
    auto state = a.processor.apvts.copyState();
    for (const auto& id : {"slot0_k0", "slot0_k1", "slot0_k2", "slot0_k4", "slot1InGain"})
        state.getChildWithProperty("id", id).setProperty("value", std::numeric_limits<double>::quiet_NaN(), nullptr);
    ASSERT_TRUE(m.applyState(state));
    EXPECT_FLOAT_EQ(a.plain("slot0_k3"), 0.9f);
    expectCleanState("apply");
}

TEST_F(PresetLoadSave, ClipboardCopyAndPaste)
{
    Instance a, b;
    EXPECT_FALSE(b.manager.hasClipboard());
    EXPECT_FALSE(b.manager.pasteFromClipboard()) << "nothing to paste";

    setExcludedToNonDefaults(b);
    a.set("slot4_s2", 1.0f);
    a.set("inputGain", -20.0f);
    ASSERT_TRUE(a.manager.copyToClipboard());
    EXPECT_TRUE(b.manager.hasClipboard());
    auto xml = readXml(presetsRoot().getChildFile(".clipboard.xml"));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getChildByAttribute("id", "inputGain"), nullptr);

    // Pasting changes parameters only: the selection stays at song 2, preset 3, and the pasted
    // sound counts as an unsaved change to that preset.
    b.manager.restoreSelection(1, 2, 3);
    ASSERT_TRUE(b.manager.pasteFromClipboard());
    EXPECT_FLOAT_EQ(b.plain("slot4_s2"), 1.0f);
    expectExcludedKept(b);
    EXPECT_EQ(b.manager.currentSongId(), 2u);
    EXPECT_EQ(b.manager.currentPresetId(), 3u);
    EXPECT_TRUE(b.manager.isPresetModified());

    // A clipboard of another root is refused: it would become the parameter tree's state.
    writeText(presetsRoot().getChildFile(".clipboard.xml"), presetDocument(param("slot4_s2", "0.0"), "BankIndex"));
    EXPECT_FALSE(b.manager.pasteFromClipboard());
    EXPECT_FLOAT_EQ(b.plain("slot4_s2"), 1.0f);
    EXPECT_EQ(b.processor.apvts.state.getType().toString(), "Parameters");
}

TEST_F(PresetLoadSave, ApplyStateKeepsSelectionAndSnapshotAndRefusesOtherTrees)
{
    Instance a;
    auto& m = a.manager;
    EXPECT_FALSE(m.applyState({}));
    EXPECT_FALSE(m.applyState(juce::ValueTree("SongIndex")));
    EXPECT_EQ(a.processor.apvts.state.getType().toString(), "Parameters");

    setExcludedToNonDefaults(a);
    auto snapshot = a.processor.apvts.copyState();
    a.set("slot0_k0", 0.2f);
    // The snapshot was taken with inputGain at 3, so finding -1 afterwards shows that apply keeps
    // the value live at the time of the call, not the one in the tree it is given.
    a.set("inputGain", -1.0f);
    ASSERT_TRUE(m.applyState(snapshot));
    EXPECT_FLOAT_EQ(a.plain("slot0_k0"), 0.5f);
    EXPECT_FLOAT_EQ(a.plain("inputGain"), -1.0f) << "the live excluded value stays";
    EXPECT_EQ(m.currentPresetId(), 1u);
}

TEST_F(PresetLoadSave, ApplyMigratesLegacyEq)
{
    Instance a;
    auto state = a.processor.apvts.copyState();
    juce::ValueTree legacy("PARAM");
    // The old id has no slot prefix, unlike "slot1_eq_b2_gain", so it needs a slot holding the EQ
    // to move to. The state copied above is at defaults, where there is none.
    legacy.setProperty("id", "eq_b0_gain", nullptr);
    legacy.setProperty("value", 6.0, nullptr);
    state.appendChild(legacy, nullptr);
    ASSERT_TRUE(a.manager.applyState(state));
    EXPECT_FALSE(a.processor.apvts.state.getChildWithProperty("id", "eq_b0_gain").isValid())
        << "no slot holds the EQ: the legacy entry is dropped";
}

TEST_F(PresetLoadSave, RestoreSelectionTable)
{
    // The first three are the ids asked for, the next three those that become current, and the hex
    // strings repeat the request while it is pending. (1, 9, 4) finds no song 9: current is 1, 0,
    // 0, the hex ids stay 0001, 0009, 0004, and the selection waits. A zero means none and clears
    // the levels below it, so (1, 0, 4) gives 0001, 0000, 0000 with nothing pending.
    struct Case
    {
        unsigned b, s, p;
        unsigned bank, song, preset;
        const char* hexBank;
        const char* hexSong;
        const char* hexPreset;
        bool pending;
    };
    const Case cases[] = {
        {0, 5, 5, 0, 0, 0, "0000", "0000", "0000", false}, {9, 2, 3, 0, 0, 0, "0009", "0002", "0003", true},
        {1, 0, 4, 1, 0, 0, "0001", "0000", "0000", false}, {1, 9, 4, 1, 0, 0, "0001", "0009", "0004", true},
        {1, 2, 0, 1, 2, 0, "0001", "0002", "0000", false}, {1, 2, 0x2a, 1, 2, 0, "0001", "0002", "002a", true},
        {1, 2, 3, 1, 2, 3, "0001", "0002", "0003", false},
    };
    Instance a;
    auto& m = a.manager;
    for (const auto& c : cases)
    {
        m.restoreSelection(c.b, c.s, c.p);
        const auto label = juce::String::formatted("(%u, %u, %u)", c.b, c.s, c.p);
        EXPECT_EQ(m.currentBankId(), c.bank) << label;
        EXPECT_EQ(m.currentSongId(), c.song) << label;
        EXPECT_EQ(m.currentPresetId(), c.preset) << label;
        EXPECT_EQ(m.getCurrentBankIdHex(), c.hexBank) << label;
        EXPECT_EQ(m.getCurrentSongIdHex(), c.hexSong) << label;
        EXPECT_EQ(m.getCurrentPresetIdHex(), c.hexPreset) << label;
        EXPECT_EQ(m.hasPendingSelection(), c.pending) << label;
    }

    // A load clears what was pending.
    m.restoreSelection(1, 2, 0x2a);
    ASSERT_TRUE(m.loadPreset(1));
    EXPECT_FALSE(m.hasPendingSelection());
    EXPECT_EQ(m.getCurrentPresetIdHex(), "0001");
}

TEST_F(PresetLoadSave, AnUnreadableFileIsNeverOverwrittenThroughAnOperationThatLoadsIt)
{
    Instance a;
    auto& m = a.manager;
    const juce::String damaged = "<Parameters><PARAM";

    // Stepping onto it: nothing is loaded and the step reports nothing.
    writeText(m.getPresetFile(1, 1, 2), damaged);
    a.set("slot0_k0", 0.9f);
    EXPECT_EQ(m.loadNextPreset(), 0u);
    EXPECT_EQ(m.currentPresetId(), 1u);
    EXPECT_FLOAT_EQ(a.plain("slot0_k0"), 0.9f);

    // Deleting the current preset whose neighbour cannot be read: no preset is current, so a save
    // cannot write the live values over the damaged file.
    m.deletePreset(1);
    EXPECT_EQ(m.currentPresetId(), 0u);
    EXPECT_FALSE(m.saveCurrentPreset());
    EXPECT_EQ(fileText(m.getPresetFile(1, 1, 2)), damaged);

    // Deleting the current bank whose successor's first preset cannot be read: likewise.
    const auto bank = m.createBank();
    m.selectBank(bank);
    writeText(m.getPresetFile(1, 1, 2), damaged);
    m.deleteBank(bank);
    EXPECT_EQ(m.currentBankId(), 1u);
    EXPECT_EQ(m.currentSongId(), 1u);
    EXPECT_EQ(m.currentPresetId(), 0u);
    EXPECT_FALSE(m.saveCurrentPreset());
    EXPECT_EQ(fileText(m.getPresetFile(1, 1, 2)), damaged);
    EXPECT_NE(m.getLastError(), "");
}

// A preset of 200,000 entries the layout does not know (unknown ids, values that are no number,
// entries without a value): the parameter tree keeps only the layout's parameters, on load and on
// paste, so the window's comparisons with the saved preset stay small.
TEST_F(PresetLoadSave, APresetKeepsOnlyWhatTheParameterLayoutKnows)
{
    Instance a;
    auto& m = a.manager;
    // Joined once: a juce::String grows by each piece appended.
    juce::StringArray entries{ param("slot0_k3", "0.25") };
    // In turn: an unknown id with text, an unknown id without a value, and the known slot0_k3 with
    // text. The 0.25 entry comes first and 66,666 bad duplicates follow it, so a later duplicate
    // that is no number must not replace or clear the good value.
    for (int i = 0; i < 200000; ++i)
        entries.add(i % 3 == 0 ? param("junk" + juce::String(i), "abc")
                    : i % 3 == 1 ? "<PARAM id=\"junk" + juce::String(i) + "\"/>"
                                 : param("slot0_k3", "not a number"));
    const auto document = presetDocument(entries.joinIntoString({}));
    const auto layoutSize = a.processor.getParameters().size();

    writeText(m.getPresetFile(1, 1, 2), document);
    ASSERT_TRUE(m.loadPreset(2));
    EXPECT_FLOAT_EQ(a.plain("slot0_k3"), 0.25f);
    EXPECT_LE(a.processor.apvts.state.getNumChildren(), layoutSize);
    EXPECT_FALSE(m.isPresetModified());

    writeText(presetsRoot().getChildFile(".clipboard.xml"), document);
    ASSERT_TRUE(m.pasteFromClipboard());
    EXPECT_LE(a.processor.apvts.state.getNumChildren(), layoutSize);
}
