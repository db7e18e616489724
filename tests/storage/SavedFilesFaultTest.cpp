// Every kind of file the program saves, under a write that fails the way a full or broken disk
// fails: the file holds what it held, no temporary file stays, and the caller hears of it where
// its interface can say so.
#include "PresetTestSupport.h"
#include "core/GainMatchStore.h"
#include "modules/ModuleIndexRegistry.h"
#include "modules/UserModuleFiles.h"
#include "storage/AppSettings.h"
#include "storage/AtomicFileWriter.h"
#include "storage/DamagedFiles.h"
#include "storage/SettingsFileWriter.h"
#include "storage/SkinManager.h"
#include "storage/UiPrefs.h"
#include "support/TestSupport.h"

using namespace sorvane::test;
using halvek::AtomicFileWriter;
using Fault = AtomicFileWriter::Fault;

namespace
{
// Faults are set through static calls and would outlast a test, so they are cleared before the
// base class tears down.
class SavedFilesFault : public PresetLibraryTest
{
protected:
    void TearDown() override
    {
        AtomicFileWriter::clearFaults();
        PresetLibraryTest::TearDown();
    }
};

juce::File scratch()
{
    // Static, so the folder is made once and later calls name the same one; prepare, save and the
    // checks meet on the same files.
    static const auto folder = makeScratchFolder("saved-files");
    return folder;
}

juce::File pngSource()
{
    const auto file = scratch().getChildFile("picture.png");
    // Written on first use through JUCE's own file call, not AtomicFileWriter, so making the
    // picture inside a save does not use up the injected fault.
    if (!file.existsAsFile())
    {
        juce::Image image(juce::Image::RGB, 8, 8, true);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream(image, out);
        file.replaceWithData(out.getData(), out.getDataSize());
    }
    return file;
}

juce::StringArray temporaryFilesBelow(const juce::File& folder)
{
    juce::StringArray found;
    for (const auto& f : folder.findChildFiles(juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        if (AtomicFileWriter::isTemporaryName(f.getFileName()))
            found.add(f.getFullPathName());
    return found;
}

// The bytes of a file, or "(none)" when there is none.
juce::String snapshot(const juce::File& f)
{
    // A missing file is a state of its own: an import that had no target before must compare as
    // "(none)" afterwards, not as an empty file.
    return f.existsAsFile() ? f.loadFileAsString() : juce::String("(none)");
}
} // namespace

// Each case runs once per fault: prepare() leaves a good file, its bytes are noted, the fault is
// set, save() runs into it, and the file must read as before. The shared objects live in pointers
// outside the table, captured by reference, so save() can work on what prepare() built.
TEST_F(SavedFilesFault, EveryKindOfSavedFileKeepsItsOldBytesWhenTheWriteFails)
{
    struct Case
    {
        const char* what;
        // Makes the file as a previous save left it, returns it; then `save` saves it anew and
        // returns whether it reported success (true where its interface cannot say).
        std::function<juce::File()> prepare;
        std::function<bool()> save;
        // False leaves the result of save() unchecked, for a store that cannot report or one that
        // succeeds by writing elsewhere.
        bool reports = true;
    };

    std::unique_ptr<Instance> instance;
    // Looked up at each use because freshLibrary() replaces the instance; a reference taken once
    // would dangle.
    auto manager = [&]() -> PresetManager& { return instance->manager; };
    const auto config = scratch().getChildFile("config");
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<halvek::SkinManager> skins;
    const auto registryFile = scratch().getChildFile("registry").getChildFile("module_registry.json");
    const auto gainFile = scratch().getChildFile("config").getChildFile("gainmatch.json");
    const auto prefsShared = scratch().getChildFile("shared").getChildFile("ui-prefs.json");
    const auto prefsUser = scratch().getChildFile("user").getChildFile("ui-prefs.json");
    const auto userSkins = scratch().getChildFile("Skins");
    const auto standaloneFile = scratch().getChildFile("standalone").getChildFile("Standalone.settings");
    const auto damaged = scratch().getChildFile("damaged").getChildFile("gainmatch.json");

    auto freshLibrary = [&]
    {
        // The old instance goes before its files are deleted and the new one is built after, so it
        // starts without the library of the last round.
        instance.reset();
        presetsRoot().deleteRecursively();
        instance = std::make_unique<Instance>();
        manager().installFactoryLibrary([](const juce::String&) { return 0; });
    };
    auto freshSkins = [&]
    {
        // The skin manager was built on *settings, so it goes first.
        skins.reset();
        settings.reset();
        userSkins.deleteRecursively();
        settings = std::make_unique<AppSettings>(config);
        skins = std::make_unique<halvek::SkinManager>(userSkins, scratch().getChildFile("FactorySkins"), *settings);
        EXPECT_EQ(skins->createSkin("Stage"), "Stage");
    };
    auto standaloneSettings = [&]
    {
        juce::PropertiesFile::Options options;
        // Name and suffix join to "Standalone.settings", and an absolute folder name replaces
        // JUCE's default place, so the path matches standaloneFile.
        options.applicationName = "Standalone";
        options.filenameSuffix = "settings";
        options.folderName = standaloneFile.getParentDirectory().getFullPathName();
        // Keeps PropertiesFile from writing by itself, which it would otherwise do in its
        // destructor: that write would bypass SettingsFileWriter and the injected fault, and
        // change the file.
        options.doNotSave = true;
        return std::make_unique<juce::PropertiesFile>(options);
    };

    // A file from outside taken into the user's gear folder, which starts without it.
    auto importCase = [&](const char* what, const juce::File& folder, const juce::String& name,
                          const juce::String& text) -> Case
    {
        // Captured by value: the lambdas outlive this call, and with it the folder, name and text
        // passed in.
        return {what,
                [=]
                {
                    // With the folder gone the target reads "(none)", so a failed import may not
                    // leave even a partial file.
                    folder.deleteRecursively();
                    scratch().getChildFile(name).replaceWithText(text);
                    return folder.getChildFile(name);
                },
                [=] { return importUserModuleFile(scratch().getChildFile(name)).isNotEmpty(); }};
    };

    const Case cases[] = {
        {"preset",
         [&]
         {
             freshLibrary();
             manager().loadPreset(1);
             instance->set("slot0OutGain", 0.25f);
             EXPECT_TRUE(manager().saveCurrentPreset());
             // Changed after the good save, so the second save has new bytes to write and one that
             // got through would show.
             instance->set("slot0OutGain", 0.75f);
             return manager().getPresetFile(1, 1, 1);
         },
         [&] { return manager().saveCurrentPreset() && manager().takeWriteFailure().isEmpty(); }},
        {"library index",
         [&]
         {
             freshLibrary();
             EXPECT_GT(manager().createBank(), 1u);
             return presetsRoot().getChildFile("library.xml");
         },
         [&]
         {
             // A failed write of the index is picked up through takeWriteFailure(), not from the
             // move itself; the second bank made in prepare() gives the move something to reorder.
             manager().moveBank(2, 0);
             return manager().takeWriteFailure().isEmpty();
         }},
        {"bank index",
         [&]
         {
             freshLibrary();
             return bankFolder(1).getChildFile("bank.xml");
         },
         [&]
         {
             manager().moveSong(1, 3, 0);
             return manager().takeWriteFailure().isEmpty();
         }},
        {"song index",
         [&]
         {
             freshLibrary();
             return songFolder(1, 1).getChildFile("song.xml");
         },
         [&]
         {
             manager().renamePreset(1, 1, 2, "Renamed");
             return manager().takeWriteFailure().isEmpty();
         }},
        {"preset clipboard",
         [&]
         {
             freshLibrary();
             EXPECT_TRUE(manager().copyToClipboard());
             // Another preset is loaded so that the second copy differs from the one already on
             // the clipboard.
             manager().loadPreset(2);
             return presetsRoot().getChildFile(".clipboard.xml");
         },
         [&] { return manager().copyToClipboard(); }},
        {"settings (zoom, view, skin, key and MIDI bindings)",
         [&]
         {
             settings = std::make_unique<AppSettings>(config);
             EXPECT_TRUE(settings->modify([](juce::PropertiesFile& p) { p.setValue("uiZoom", 1.5); }));
             return settings->getSettingsFile();
         },
         [&] { return settings->modify([](juce::PropertiesFile& p) { p.setValue("uiZoom", 2.0); }); }},
        {"standalone settings",
         [&]
         {
             auto props = standaloneSettings();
             props->setValue("audioSetup", "<DEVICESETUP deviceType=\"ALSA\"/>");
             EXPECT_TRUE(halvek::SettingsFileWriter::save(*props).wasOk());
             return props->getFile();
         },
         [&]
         {
             // A new object reads the saved file back, then adds 4 x 5000 = 20000 characters, so
             // the write that fails is much longer than the old file.
             auto props = standaloneSettings();
             props->setValue("filterState", juce::String::repeatedString("QUJD", 5000));
             return halvek::SettingsFileWriter::save(*props).wasOk();
         }},
        {"module index store",
         [&]
         {
             registryFile.getParentDirectory().deleteRecursively();
             ModuleIndexRegistry registry(registryFile);
             registry.sync({{"a", "A", "amp"}});
             return registryFile;
         },
         [&]
         {
             // Opened anew from the file, so the reservation adds to what sync() stored; an index
             // of 0 counts as refused.
             ModuleIndexRegistry registry(registryFile);
             return registry.reserveIndex("nam:New") > 0;
         }},
        {"gain-match table",
         [&]
         {
             gainFile.deleteFile();
             GainMatchStore(gainFile).setDb("amp@48000", 1.5f);
             return gainFile;
         },
         [&]
         {
             GainMatchStore(gainFile).setDb("cab@48000", -2.0f);
             // setDb() is not asked for a result, so the true here means nothing and reports is
             // false.
             return true;
         },
         false},
        {"ui preferences",
         [&]
         {
             prefsShared.deleteFile();
             // Both files go, because the save may fall back to the user's one and a copy from the
             // last round would be mistaken for it.
             prefsUser.deleteFile();
             UiPrefs prefs(prefsShared, prefsUser);
             prefs.seedIfMissing(true, false, 1.0f);
             return prefsShared;
         },
         [&]
         {
             UiPrefs prefs(prefsShared, prefsUser);
             prefs.load();
             prefs.uiScale = 1.5f;
             // The user's own file takes the record when the shared one cannot be written.
             return prefs.save() && prefsUser.existsAsFile();
         },
         false},
        {"skin",
         [&]
         {
             freshSkins();
             return userSkins.getChildFile("Stage").getChildFile("skin.json");
         },
         [&]
         {
             skins->setPanelAlpha(0.5f);
             return skins->saveSkinJson();
         }},
        {"skin picture import",
         [&]
         {
             freshSkins();
             return userSkins.getChildFile("Stage").getChildFile("background.png");
         },
         [&] { return skins->importImageForTarget("chain", pngSource()); }},
        importCase("NAM capture import", halvek::folders::namFolder(), "Lead.nam",
                   juce::String::repeatedString("{\"weights\": [0.5]}", 200)),
        importCase("IR import", halvek::folders::irFolder(), "Room.wav", juce::String::repeatedString("RIFF", 300)),
        {"copy of a damaged file kept aside",
         [&]
         {
             damaged.getParentDirectory().deleteRecursively();
             damaged.getParentDirectory().createDirectory();
             // The damaged file is itself the one watched: a failed attempt to keep a copy must
             // leave the original as it was.
             damaged.replaceWithText("{\"broken\": ");
             return damaged;
         },
         [&]
         {
             const bool kept = halvek::setAsideDamagedFile(damaged, "test", false) != juce::File();
             // Temporary names can match the pattern too and are not counted: after a stop one may
             // remain until the cleanup further down.
             int copies = 0;
             for (const auto& f : damaged.getParentDirectory().findChildFiles(juce::File::findFiles, false, "*.bad-*"))
                 copies += AtomicFileWriter::isTemporaryName(f.getFileName()) ? 0 : 1;
             EXPECT_EQ(copies, 0) << "no copy is kept cut short";
             return kept;
         }},
    };

    // The first write of the save fails as a full or broken disk fails it, or the process ends in
    // the middle of its bytes or just before its rename; what an ended process left goes at the
    // next start.
    struct Injected
    {
        Fault fault;
        // For the first three faults, which write fails; for a stop, a point within the write, 2
        // being amid its bytes and 5 just before the rename.
        int n;
    };
    for (const auto [fault, n] : {Injected{Fault::shortWrite, 1}, Injected{Fault::failedFlush, 1},
                                  Injected{Fault::failedRename, 1}, Injected{Fault::stop, 2}, Injected{Fault::stop, 5}})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(juce::String(c.what) + ", fault " + juce::String((int) fault) + " at " + juce::String(n));
            AtomicFileWriter::clearFaults();
            const auto file = c.prepare();
            const auto before = snapshot(file);

            // Set after prepare() and the snapshot, so save() is the first to meet it.
            AtomicFileWriter::injectFault(fault, n);
            const bool reportedSuccess = c.save();
            // Asked before the faults are cleared. A save that wrote its file some other way would
            // count 0 here and never meet the fault.
            EXPECT_GE(AtomicFileWriter::writesSinceReset(), 1) << "the save went through the one writer";
            AtomicFileWriter::clearFaults();
            // Only a stop gets this cleanup, which plays the next start; after the other faults
            // the writer has to have removed its temporary file itself.
            if (fault == Fault::stop)
            {
                AtomicFileWriter::removeLeftovers(scratch(), true);
                AtomicFileWriter::removeLeftoversInDataFolders();
            }

            EXPECT_EQ(snapshot(file), before);
            EXPECT_EQ(temporaryFilesBelow(scratch()), juce::StringArray());
            // The imports write to the gear folder, which is searched apart from the scratch
            // folder.
            EXPECT_EQ(temporaryFilesBelow(halvek::folders::userGearFolder()), juce::StringArray());
            if (c.reports)
                EXPECT_FALSE(reportedSuccess);
        }
    }
    instance.reset();
    skins.reset();
    settings.reset();
}
