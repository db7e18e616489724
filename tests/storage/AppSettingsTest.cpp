#include "storage/AppSettings.h"
#include "storage/Folders.h"
#include "support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using sorvane::test::makeScratchFolder;

TEST(AppSettings, ProcessStoreLivesInTheUserAppDataFolderAsXml)
{
    auto& store = AppSettings::instance();
    const auto file = halvek::folders::userAppDataFolder().getChildFile("Sorvane.settings");
    EXPECT_EQ(store.getSettingsFile(), file);

    store.setUiZoom(1.25);
    ASSERT_TRUE(file.existsAsFile());
    auto xml = juce::parseXML(file);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "PROPERTIES");
    auto* value = xml->getChildByAttribute("name", "uiZoom");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getTagName(), "VALUE");
    EXPECT_EQ(value->getStringAttribute("val"), "1.25");
    // The inter-process lock lives beside the file, not in a machine-wide folder.
    EXPECT_TRUE(file.getSiblingFile("Sorvane.settings.lock").existsAsFile());
}

TEST(AppSettings, FirstStartGivesDefaults)
{
    AppSettings store(makeScratchFolder("settings-fresh"));
    EXPECT_EQ(store.getUiZoom(), 1.0);
    EXPECT_EQ(store.getViewMode(), 0);
    EXPECT_EQ(store.getCurrentSkinName(), "");
    EXPECT_FALSE(store.getSettingsFile().exists());

    store.setCurrentSkinName("Sample Skin");
    EXPECT_TRUE(store.getSettingsFile().existsAsFile());
    EXPECT_EQ(AppSettings(store.getSettingsFile().getParentDirectory()).getCurrentSkinName(), "Sample Skin");
}

TEST(AppSettings, ZoomAndViewModeAreClampedOnWriteAndOnRead)
{
    const auto folder = makeScratchFolder("settings-clamp");
    AppSettings store(folder);

    struct ZoomCase { double set, stored; };
    for (auto c : { ZoomCase { 0.5, 1.0 }, { 2.5, 2.0 }, { 1.7, 1.7 }, { 1.0, 1.0 } })
    {
        store.setUiZoom(c.set);
        EXPECT_DOUBLE_EQ(store.getUserSettings()->getDoubleValue("uiZoom"), c.stored) << c.set;
        EXPECT_DOUBLE_EQ(store.getUiZoom(), c.stored) << c.set;
    }
    struct ModeCase { int set, stored; };
    for (auto c : { ModeCase { 7, 2 }, { -1, 0 }, { 1, 1 } })
    {
        store.setViewMode(c.set);
        EXPECT_EQ(store.getUserSettings()->getIntValue("viewMode"), c.stored) << c.set;
    }

    // A hand-edited file: out-of-range values are clamped when read, in-range ones kept as they are.
    struct ReadCase { const char* zoom; const char* mode; double zoomRead; int modeRead; };
    for (auto c : { ReadCase { "3", "-1", 2.0, 0 }, { "1.7", "5", 1.7, 2 }, { "0.2", "1", 1.0, 1 } })
    {
        folder.getChildFile("Sorvane.settings")
            .replaceWithText(juce::String("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"uiZoom\" val=\"") + c.zoom
                             + "\"/><VALUE name=\"viewMode\" val=\"" + c.mode + "\"/></PROPERTIES>\n");
        AppSettings reread(folder);
        EXPECT_DOUBLE_EQ(reread.getUiZoom(), c.zoomRead) << c.zoom;
        EXPECT_EQ(reread.getViewMode(), c.modeRead) << c.mode;
    }
}

TEST(AppSettings, TwoProcessesSavingKeepEachOthersKeys)
{
    // Two stores on one file stand for two processes: each opened the file before the other wrote.
    const auto folder = makeScratchFolder("settings-two");
    AppSettings first(folder);
    AppSettings second(folder);
    ASSERT_NE(first.getUserSettings(), nullptr);
    ASSERT_NE(second.getUserSettings(), nullptr);

    first.modify([](juce::PropertiesFile& p) { p.setValue("midi.preset1", "note:60@1"); });
    second.setUiZoom(1.5);
    {
        AppSettings reader(folder);
        EXPECT_EQ(reader.getUserSettings()->getValue("midi.preset1"), "note:60@1");
        EXPECT_DOUBLE_EQ(reader.getUiZoom(), 1.5);
    }

    // A removal made by one process is not undone by the other's next save either.
    first.modify([](juce::PropertiesFile& p) { p.removeValue("midi.preset1"); });
    second.modify([](juce::PropertiesFile& p) { p.setValue("midi.tuner", "cc:64@omni"); });
    AppSettings reader(folder);
    EXPECT_FALSE(reader.getUserSettings()->containsKey("midi.preset1"));
    EXPECT_EQ(reader.getUserSettings()->getValue("midi.tuner"), "cc:64@omni");
    EXPECT_DOUBLE_EQ(reader.getUiZoom(), 1.5);
}

TEST(AppSettings, RemovedKeyDoesNotReadBackFromAStaleCopy)
{
    const auto folder = makeScratchFolder("settings-remove");
    AppSettings(folder).modify([](juce::PropertiesFile& p) { p.setValue("kb.bypass", "B"); });

    AppSettings store(folder);
    ASSERT_EQ(store.getUserSettings()->getValue("kb.bypass"), "B");
    store.modify([](juce::PropertiesFile& p) { p.removeValue("kb.bypass"); });
    EXPECT_EQ(store.getUserSettings()->getValue("kb.bypass"), "");
    EXPECT_FALSE(AppSettings(folder).getUserSettings()->containsKey("kb.bypass"));
}

TEST(AppSettings, UnwritableFolderKeepsValuesInMemory)
{
    // Tests run as root: a file where the folder must go is what makes the write fail.
    const auto scratch = makeScratchFolder("settings-blocked");
    const auto blocker = scratch.getChildFile("blocked");
    ASSERT_TRUE(blocker.replaceWithText("not a folder"));

    AppSettings store(blocker.getChildFile("config"));
    store.setUiZoom(1.5);
    store.setViewMode(1);
    EXPECT_DOUBLE_EQ(store.getUiZoom(), 1.5);
    EXPECT_EQ(store.getViewMode(), 1);
    EXPECT_TRUE(blocker.existsAsFile());
}

TEST(AppSettings, DamagedFilesGoAsideBeforeJuceReadsOrRewritesThem)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool damaged;
        juce::String kept = "<"; // the value of kb.bypass read from a file that is not damaged
    };
    const Case cases[] = {
        {"unclosed elements and stray instructions", "<PROPERTIES><VALUE name=\"a\" val=\"b\"<?\?><VALUE", true},
        {"invalid UTF-8 in a value", "<PROPERTIES><VALUE name=\"kb.bypass\" val=\"\xf5\"/></PROPERTIES>", true},
        {"another root", "<SETTINGS/>", true},
        // JUCE parses a value that starts like XML whenever it saves the file; this one would hang it.
        {"a value JUCE cannot parse again",
         "<PROPERTIES><VALUE name=\"x\" val=\"&lt;a&gt;&lt;?x?&gt;b&lt;/a&gt;\"/></PROPERTIES>", true},
        {"a binary properties file", std::string("PROP\x01\0\0\0", 8), true},
        // The '<' key is a shortcut like any other.
        {"a lone '<'", "<PROPERTIES><VALUE name=\"kb.bypass\" val=\"&lt;\"/></PROPERTIES>", false},
        // JUCE's properties file prints a value's XML on one line; after text its writer indents
        // and writes line breaks it has none of (a null pointer).
        {"mixed content JUCE cannot print", "<PROPERTIES><VALUE name=\"d\"><a>x<b><c/></b></a></VALUE></PROPERTIES>",
         true},
        {"long attributes after text",
         "<PROPERTIES><VALUE name=\"d\"><a>x<b first=\"" + std::string(60, 'f') +
             "\" second=\"s\">y</b></a>"
             "</VALUE></PROPERTIES>",
         true},
        {"such XML as a value's text, which JUCE stores as XML when it saves",
         "<PROPERTIES><VALUE name=\"d\" val=\"&lt;a&gt;x&lt;b&gt;&lt;c/&gt;&lt;/b&gt;&lt;/a&gt;\"/></PROPERTIES>",
         true},
        {"mixed content JUCE prints",
         "<PROPERTIES><VALUE name=\"kb.bypass\"><a>x<b n=\"1\">y</b>z<c/></a></VALUE></PROPERTIES>", false,
         "<a>x<b n=\"1\">y</b>z<c/></a>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto folder = makeScratchFolder("settings-damaged");
        const auto file = folder.getChildFile("Sorvane.settings");
        file.replaceWithData(c.text.data(), c.text.size());

        AppSettings store(folder);
        store.setUiZoom(1.5);
        const auto asides = folder.findChildFiles(juce::File::findFiles, false, "Sorvane.settings.bad-*");
        ASSERT_EQ(asides.size(), c.damaged ? 1 : 0);
        if (c.damaged)
        {
            juce::MemoryBlock kept;
            asides[0].loadFileAsData(kept);
            EXPECT_EQ(std::string(static_cast<const char*>(kept.getData()), kept.getSize()), c.text);
        }
        else
        {
            EXPECT_EQ(store.getUserSettings()->getValue("kb.bypass"), c.kept);
        }
        EXPECT_DOUBLE_EQ(AppSettings(folder).getUiZoom(), 1.5);
    }
}

// JUCE's reader overflows an int on a long exponent; the settings read such numbers by their value.
TEST(AppSettings, NumbersWithLongExponentsReadByTheirValue)
{
    const auto folder = makeScratchFolder("settings-exponents");
    folder.getChildFile("Sorvane.settings")
        .replaceWithText("<PROPERTIES><VALUE name=\"uiZoom\" val=\"1.5e4294967296\"/>"
                         "<VALUE name=\"viewMode\" val=\"1e4294967296\"/></PROPERTIES>");
    AppSettings store(folder);
    EXPECT_DOUBLE_EQ(store.getUiZoom(), 1.0);
    EXPECT_EQ(store.getViewMode(), 2);
}

TEST(AppSettings, AFileDamagedWhileOpenIsSetAsideBeforeTheNextSave)
{
    const auto folder = makeScratchFolder("settings-damaged-later");
    AppSettings store(folder);
    store.setUiZoom(1.5);
    store.getSettingsFile().replaceWithText("<PROPERTIES><VALUE name=\"uiZoom\" val=\"1.25\"");

    store.setViewMode(1);
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, "Sorvane.settings.bad-*").size(), 1);
    AppSettings reread(folder);
    EXPECT_DOUBLE_EQ(reread.getUiZoom(), 1.5);
    EXPECT_EQ(reread.getViewMode(), 1);
}

// A settings file of far more values than the program writes is refused as damaged (JUCE's store
// looks each key up among all before it); one at the bound is read.
TEST(AppSettings, AFileOfMoreValuesThanTheProgramWritesIsSetAside)
{
    for (const int count : {AppSettings::maxValues, AppSettings::maxValues + 1, 250000})
    {
        SCOPED_TRACE(count);
        const auto folder = makeScratchFolder("settings-many");
        // Built as a std::string: a juce::String grows by each piece appended, so building 7 MB by
        // appends takes minutes.
        std::string text = "<PROPERTIES><VALUE name=\"uiZoom\" val=\"1.5\"/>";
        for (int i = 1; i < count; ++i)
            text += "<VALUE name=\"v" + std::to_string(i) + "\" val=\"" + std::to_string(i) + "\"/>";
        text += "</PROPERTIES>";
        ASSERT_TRUE(folder.getChildFile("Sorvane.settings").replaceWithData(text.data(), text.size()));
        const bool damaged = count > AppSettings::maxValues;

        AppSettings store(folder);
        EXPECT_DOUBLE_EQ(store.getUiZoom(), damaged ? 1.0 : 1.5);
        EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, "Sorvane.settings.bad-*").size(),
                  damaged ? 1 : 0);
    }
}

// A damaged file that cannot be moved aside (its folder cannot be changed) is read by nothing, JUCE's
// own reader included: the store starts on its defaults, says that it cannot save, and leaves the
// file as it was.
TEST(AppSettings, ADamagedFileThatCannotGoAsideIsNeverParsed)
{
    struct Case
    {
        const char* what;
        std::function<bool(const juce::File&)> make;
    };
    const Case cases[] = {
        // JUCE's reader takes a binary properties file (here uiZoom 1.5); ours refuses anything but XML.
        {"a binary properties file",
         [](const juce::File& f)
         {
             juce::MemoryOutputStream out;
             out.writeInt(juce::ByteOrder::makeInt('P', 'R', 'O', 'P'));
             out.writeInt(1);
             out.writeString("uiZoom");
             out.writeString("1.5");
             return f.replaceWithData(out.getData(), out.getDataSize());
         }},
        {"a FIFO", [](const juce::File& f) { return ::mkfifo(f.getFullPathName().toRawUTF8(), 0600) == 0; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto folder = makeScratchFolder("settings-stuck");
        const auto file = folder.getChildFile("Sorvane.settings");
        ASSERT_TRUE(c.make(file));
        const auto before = file.getLastModificationTime();
        const sorvane::test::UnchangeableFolder stuck(folder);
        if (!stuck.engaged())
            GTEST_SKIP() << "this file system lets nothing keep a folder unchanged";

        // A regression would wait in open() on the FIFO: a writer that gives up at once releases it.
        std::atomic<bool> done{false};
        std::thread release(
            [&]
            {
                for (int i = 0; i < 300 && !done; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                while (!done)
                {
                    if (const int fd = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                        ::close(fd);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
        {
            AppSettings store(folder);
            done = true;
            EXPECT_DOUBLE_EQ(store.getUiZoom(), 1.0);
            EXPECT_TRUE(store.getUnsavableReason().contains("Sorvane.settings")) << store.getUnsavableReason();
            store.setUiZoom(1.25);
            EXPECT_DOUBLE_EQ(store.getUiZoom(), 1.25);
        }
        done = true;
        release.join();
        EXPECT_EQ(file.getLastModificationTime(), before);
        EXPECT_TRUE(folder.findChildFiles(juce::File::findFiles, false, "Sorvane.settings.bad-*").isEmpty());
    }
}
