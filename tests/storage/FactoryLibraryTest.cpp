/*
 * Checks the embedded factory presets against a table of expected values, then the way they are
 * installed as files in a user's library. The expected value of a parameter is its table entry, or
 * a default derived from its id. Installation turns the factory's module numbers into local
 * indices through a lookup, which most tests replace by a map with known answers. A new manager on
 * the same library folder plays a later start of the program, and the tests read the files back to
 * see what it added, kept or repaired. The last tests stop or spoil an installation and expect the
 * next start to restore it byte for byte.
 */
#include "storage/FactoryLibrary.h"

#include "PresetTestSupport.h"
#include "core/SorvaneAudioProcessor.h"
#include "modules/ModuleIndexRegistry.h"

#include <BinaryData.h>
#include <map>

using namespace sorvane::test;

namespace
{
// Adds nothing to its base; it gives these tests a suite name of their own.
class FactoryLibrary : public PresetLibraryTest
{
};

// The documents' values that differ from the defaults, as the factory table gives them.
struct DocumentRow
{
    // The stem of the embedded resource's name: "s1_p1" is looked up as "s1_p1_preset".
    const char* name;
    // Held apart from the values because every row states it.
    int activeSlots;
    // Parameters missing here are expected at defaultOf. The slot module entries are factory
    // module numbers, not the local indices an installed file holds.
    std::map<juce::String, double> values;
};

// The order of the rows matters: the test walks them in step with the songs and their presets, so
// a row moved here is compared with the wrong document.
const std::vector<DocumentRow>& documentTable()
{
    static const std::vector<DocumentRow> rows{
        {"s1_p1",
         3,
         {{"slot0Module", 3},
          {"slot0OutGain", 0.7},
          {"slot1Module", 1},
          {"slot1OutGain", 0.55},
          {"slot1_k0", 0.6},
          {"slot2Module", 8}}},
        {"s1_p2",
         3,
         {{"slot0Module", 5},
          {"slot0OutGain", 0.7},
          {"slot0_k0", 0.6},
          {"slot1Module", 6},
          {"slot2Module", 15},
          {"slot2_k0", 0.33},
          {"slot2_k2", 0.02},
          {"slot2_k3", 0.4}}},
        {"s1_p3",
         3,
         {{"slot0Module", 5},
          {"slot0OutGain", 0.6},
          {"slot1Module", 10},
          {"slot1InGain", 0.7},
          {"slot1OutGain", 0.3},
          {"slot1_b0", 1},
          {"slot1_k1", 0.8},
          {"slot2Module", 8}}},
        {"s1_p4",
         4,
         {{"slot0Module", 7},
          {"slot0InGain", 0.2},
          {"slot1Module", 3},
          {"slot1_k0", 0.6},
          {"slot2Module", 10},
          {"slot2InGain", 0.7},
          {"slot2OutGain", 0.25},
          {"slot2_b0", 1},
          {"slot2_k0", 0.3},
          {"slot2_k1", 0.85},
          {"slot3Module", 6}}},
        {"s2_p1",
         3,
         {{"slot0Module", 9},
          {"slot0OutGain", 0.35},
          {"slot1Module", 10},
          {"slot1InGain", 0.45},
          {"slot1_k1", 0.8},
          {"slot2Module", 6}}},
        {"s2_p2", 3, {{"slot0Module", 7}, {"slot1Module", 5}, {"slot1OutGain", 0.4}, {"slot2Module", 8}}},
        {"s2_p3", 3, {{"slot0Module", 4}, {"slot1Module", 9}, {"slot2Module", 6}}},
        {"s2_p4", 2, {{"slot0Module", 12}, {"slot0OutGain", 0.4}, {"slot1Module", 8}}},
        {"s3_p1",
         4,
         {{"slot0Module", 4},
          {"slot0InGain", 0.4},
          {"slot1Module", 2},
          {"slot1_k0", 0.8},
          {"slot2Module", 10},
          {"slot2InGain", 0.45},
          {"slot2OutGain", 0.4},
          {"slot2_k1", 0.8},
          {"slot3Module", 6}}},
        {"s3_p2",
         4,
         {{"slot0Module", 4},
          {"slot0InGain", 0.7},
          {"slot0OutGain", 0.4},
          {"slot1Module", 12},
          {"slot1_k0", 0.8},
          {"slot2Module", 10},
          {"slot2InGain", 0.35},
          {"slot2OutGain", 0.45},
          {"slot3Module", 6}}},
        {"s3_p3",
         4,
         {{"slot0Module", 7},
          {"slot0OutGain", 0.2},
          {"slot1Module", 11},
          {"slot1OutGain", 0.35},
          {"slot1_k0", 0.81},
          {"slot2Module", 8},
          {"slot3Module", 15},
          {"slot3_k0", 0.33},
          {"slot3_k2", 0.7},
          {"slot3_k3", 0.4}}},
        {"s3_p4",
         6,
         {{"slot0Module", 4},
          {"slot1Module", 11},
          {"slot1OutGain", 0.45},
          {"slot2Module", 10},
          {"slot2OutGain", 0.4},
          {"slot2_k0", 0.35},
          {"slot2_k1", 0.65},
          {"slot3Module", 6},
          {"slot4Module", 14},
          {"slot4_k0", 0.33},
          {"slot4_k1", 0.14},
          {"slot4_k2", 0.08},
          {"slot4_k3", 1},
          {"slot5Module", 13},
          {"slot5_k2", 0.18},
          {"slot5_k3", 1},
          {"slot5_k4", 0.39}}},
    };
    return rows;
}

// Derives the default from the shape of the id, so the table can leave out most of a document's
// parameters. For example, slot1InGain and slot1_k0 give 0.5, while slot0Module and slot1_b0 match
// no rule and give 0.
double defaultOf(const juce::String& id)
{
    if (id == "activeSlotCount")
        return 6.0;
    if (id.endsWith("Enable"))
        return 1.0;
    if (id.endsWith("InGain") || id.endsWith("OutGain") || id.contains("_k"))
        return 0.5;
    return 0.0;
}

// A lookup that knows the gear of the table under chosen indices.
PresetManager::ModuleIndexLookup lookupOf(std::map<juce::String, int> indices)
{
    // The map is captured by value, because the returned lookup is used after this function's
    // argument is gone.
    return [indices](const juce::String& id)
    {
        const auto it = indices.find(id);
        // Gear that is not in the map gets 0, the value of a slot without a module.
        return it != indices.end() ? it->second : 0;
    };
}

// With offset 0 a module's index equals its factory number, so installed files can be compared
// with the table's numbers directly.
std::map<juce::String, int> everyModuleAt(int offset)
{
    std::map<juce::String, int> indices;
    for (const auto& row : halvek::factory::moduleNumbers())
        indices[row.moduleId] = row.number + offset;
    return indices;
}

// Failures come back as distinct negative numbers, which no expected value uses: -1 when the file
// does not parse, -2 when the parameter has no value, -3 when the parameter is missing. A failed
// comparison thus shows its cause.
double paramValue(const juce::File& preset, const juce::String& id)
{
    auto xml = juce::XmlDocument::parse(preset);
    if (xml == nullptr)
        return -1.0;
    auto* p = xml->getChildByAttribute("id", id);
    return p != nullptr ? p->getDoubleAttribute("value", -2.0) : -3.0;
}
} // namespace

TEST_F(FactoryLibrary, EveryEmbeddedDocumentHoldsItsTable)
{
    const auto& songs = halvek::factory::songs();
    ASSERT_EQ(songs.size(), 3u);
    // Runs on across the songs, four rows to each: the second preset of the third song uses row 2
    // * 4 + 1 = 9, which is s3_p2.
    size_t row = 0;
    for (const auto& song : songs)
    {
        ASSERT_EQ(song.presets.size(), 4u);
        for (const auto& preset : song.presets)
        {
            const auto& expected = documentTable()[row++];
            int size = 0;
            const auto* named =
                BinaryData::getNamedResource((juce::String(expected.name) + "_preset").toRawUTF8(), size);
            // Compares addresses, not text: the factory table must point at the very resource that
            // carries this name, so two swapped documents are caught here.
            ASSERT_EQ(named, preset.document) << expected.name;

            const auto text = juce::String::fromUTF8(preset.document, preset.documentSize);
            EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Parameters>\r\n"))
                << expected.name;
            // With the CRLF pairs taken out, any line feed still found stood without its carriage
            // return.
            EXPECT_EQ(text.replace("\r\n", "").indexOfChar('\n'), -1) << expected.name << ": every line ends in CRLF";

            auto xml = juce::parseXML(text);
            ASSERT_NE(xml, nullptr) << expected.name;
            EXPECT_TRUE(xml->hasTagName("Parameters"));
            ASSERT_EQ(xml->getNumChildElements(), 153) << expected.name;

            juce::StringArray ids;
            for (auto* p : xml->getChildIterator())
            {
                const auto id = p->getStringAttribute("id");
                ids.add(id);
                // An id the processor does not listen to would be a value in the document that has
                // no effect when loaded.
                ASSERT_TRUE(listenedParamIds().contains(id)) << id;
                ASSERT_FALSE(presetExcludedParamIds().contains(id)) << id;
                double want = defaultOf(id);
                if (id == "activeSlotCount")
                    want = expected.activeSlots;
                else if (const auto it = expected.values.find(id); it != expected.values.end())
                    want = it->second;
                // A missing value attribute reads as -1, which lies outside the expected values
                // and fails.
                EXPECT_NEAR(p->getDoubleAttribute("value", -1.0), want, 1.0e-6) << expected.name << " " << id;
            }
            auto sorted = ids;
            // The order is by character code, not alphabetical without case: slot0Module comes
            // before slot0_k0 because 'M' has a lower code than the underscore.
            std::sort(sorted.begin(), sorted.end(),
                      [](const juce::String& a, const juce::String& b) { return a.compare(b) < 0; });
            EXPECT_EQ(ids, sorted) << expected.name << ": ids are sorted";
            // The loop above visits the document's own ids, so a table entry the document lacks
            // would go unnoticed without this second pass.
            for (const auto& [id, value] : expected.values)
                EXPECT_TRUE(ids.contains(id)) << expected.name << " " << id;
        }
    }
}

TEST_F(FactoryLibrary, FirstStartInstallsTwelveFilesOnceAndLoadsTheFirst)
{
    Instance a;
    int loads = 0;
    // Set before the installation, since the load it counts happens inside that call.
    a.manager.onAfterLoad = [&] { ++loads; };
    // Three songs of four presets each.
    EXPECT_EQ(a.manager.installFactoryLibrary(lookupOf(everyModuleAt(0))), 12);
    EXPECT_EQ(countFiles("*.preset"), 12);
    EXPECT_EQ(loads, 1) << "the current preset, Sparkle Clean, is loaded";
    // These values come from the first row, s1_p1. Its module number 3 stays 3 because the lookup
    // uses offset 0.
    EXPECT_FLOAT_EQ(a.plain("slot0Module"), 3.0f);
    EXPECT_FLOAT_EQ(a.plain("slot1_k0"), 0.6f);
    EXPECT_FLOAT_EQ(a.plain("activeSlotCount"), 3.0f);
    // Loading a preset sets many parameters, and that must not count as an edit by the user.
    EXPECT_FALSE(a.manager.isPresetModified());

    EXPECT_EQ(a.manager.installFactoryLibrary(lookupOf(everyModuleAt(0))), 0) << "nothing is missing";
    // An installation that adds nothing must not load again, as that would throw away what the
    // user has set since.
    EXPECT_EQ(loads, 1);

    // A second manager has no memory of the first one's work, so the 0 must come from the files it
    // finds on disk.
    Instance b;
    EXPECT_EQ(b.manager.installFactoryLibrary(lookupOf(everyModuleAt(0))), 0);
}

TEST_F(FactoryLibrary, ModuleNumbersBecomeLocalIndices)
{
    Instance a;
    // Starts with index equal to number and then changes four entries, so that a number copied
    // without translation shows up.
    auto indices = everyModuleAt(0);
    indices["318b613417fdccc7"] = 17;  // number 3
    indices.erase("09f4084085b2e233"); // number 1: never installed here
    indices["b8e2146d07ac9f53"] = 200; // number 8: beyond what a slot can hold
    indices["builtin.chorus"] = 127;   // number 15: the last index a slot can hold
    ASSERT_EQ(a.manager.installFactoryLibrary(lookupOf(indices)), 12);

    const auto sparkle = a.manager.getPresetFile(1, 1, 1);
    EXPECT_EQ(paramValue(sparkle, "slot0Module"), 17.0);
    // The document has module number 1 here, which the lookup does not know.
    EXPECT_EQ(paramValue(sparkle, "slot1Module"), 0.0);
    // The document has module number 8 here, and 200 is above 127. The slot is left empty, because
    // clamping would name whatever gear has index 127.
    EXPECT_EQ(paramValue(sparkle, "slot2Module"), 0.0) << "never clamped to 127";
    EXPECT_EQ(paramValue(sparkle, "slot3Module"), 0.0);
    EXPECT_EQ(paramValue(a.manager.getPresetFile(1, 1, 2), "slot2Module"), 127.0);
    // Number 6 was not changed in the map, so it arrives as it was.
    EXPECT_EQ(paramValue(a.manager.getPresetFile(1, 1, 2), "slot1Module"), 6.0);
}

// The factory files are written once, on the first start. Gear that is not installed then (here
// the amp of Sparkle Clean's first slot) must still be named, so that installing it later brings it.
TEST_F(FactoryLibrary, GearNotInstalledOnTheFirstStartIsNamedAndPlaysOnceInstalled)
{
    const juce::String amp = "318b613417fdccc7"; // number 3
    // One registry serves the whole process, so what this test adds to it is visible to the tests
    // after it.
    auto& store = ModuleIndexRegistry::getInstance();
    refreshModuleIndex(); // no test installs the factory amp

    Instance a;
    // No lookup is passed, so the indices come from the real registry.
    ASSERT_EQ(a.manager.installFactoryLibrary(), 12);
    const int index = store.indexForId(amp);
    // The registry has given the absent amp an index all the same; 0 would have written an empty
    // slot and lost which gear belongs there.
    ASSERT_GT(index, 0);
    EXPECT_FALSE(store.isPresent(index));
    EXPECT_EQ(paramValue(a.manager.getPresetFile(1, 1, 1), "slot0Module"), (double) index);
    EXPECT_EQ(a.plain("slot0Module"), (float) index) << "the loaded preset names it too";

    // A later start with the amp installed: the same index, now present, under its name.
    std::vector<ModuleIndexRegistry::InstalledModule> list;
    // The amp is added to the modules already present, the way a start with one more piece of gear
    // would report them.
    for (const auto& e : store.presentModules())
        list.push_back({e.id, e.name, e.typeName});
    list.push_back({amp, "Factory Amp", "amp"});
    store.sync(list);
    // The preset files already hold this number, so a changed index would make them name other
    // gear.
    EXPECT_EQ(store.indexForId(amp), index);
    EXPECT_TRUE(store.isPresent(index));
    EXPECT_EQ(store.displayNameForIndex(index), "Factory Amp");
    // The made-up amp must not stay listed for later tests in this process.
    refreshModuleIndex();
}

TEST_F(FactoryLibrary, UsersFilesAreNeverOverwrittenAndMissingOnesReturn)
{
    {
        // The first manager is gone before the second is made, as with two runs of the program one
        // after the other.
        Instance a;
        a.manager.installFactoryLibrary(lookupOf(everyModuleAt(0)));
    }
    const auto modernMetal = songFolder(1, 3).getChildFile("0002.preset");
    // A valid document with a single parameter: unlike any factory file, yet it must be taken as
    // the user's own and not as damaged.
    writeText(modernMetal, "<Parameters><PARAM id=\"slot0_k0\" value=\"0.11\"/></Parameters>");
    const auto crispCut = songFolder(1, 1).getChildFile("0004.preset");
    ASSERT_TRUE(crispCut.deleteFile());

    Instance b;
    // The count covers the deleted file alone; the edited one is neither rewritten nor counted.
    EXPECT_EQ(b.manager.installFactoryLibrary(lookupOf(everyModuleAt(0))), 1);
    EXPECT_TRUE(crispCut.existsAsFile());
    // No factory row and no default has 0.11, so this value can only come from the user's file.
    EXPECT_EQ(paramValue(modernMetal, "slot0_k0"), 0.11);
}

TEST_F(FactoryLibrary, InstallationFollowsTheBankNamedFactoryByPosition)
{
    Instance a;
    a.manager.renameBank(1, "Mine");
    // No bank has the expected name now, so nothing is installed, not even into the bank with the
    // same id.
    EXPECT_EQ(a.manager.installFactoryLibrary(lookupOf(everyModuleAt(0))), 0);
    EXPECT_EQ(countFiles("*.preset"), 0);

    a.manager.renameBank(1, "Factory");
    a.manager.moveSong(1, 3, 0);
    a.manager.deletePreset(4);
    a.manager.selectBank(1);
    // One place was deleted, so eleven of the twelve are filled; a preset the user removed from
    // the bank does not come back.
    EXPECT_EQ(a.manager.installFactoryLibrary(lookupOf(everyModuleAt(0))), 11);
    // Song 3 is now first: it takes the table's first song.
    EXPECT_EQ(paramValue(songFolder(1, 3).getChildFile("0001.preset"), "slot0Module"), 3.0);
    // Folders go by song id and contents by position. Song 1 now stands second and so gets s2_p1,
    // whose first slot has module number 9.
    EXPECT_EQ(paramValue(songFolder(1, 1).getChildFile("0001.preset"), "slot0Module"), 9.0);
}

TEST_F(FactoryLibrary, NamedResourceTable)
{
    EXPECT_EQ(BinaryData::namedResourceListSize, 36);
    // Fixes the order of the list as well as its length, so a resource added or moved in between
    // needs these numbers updated.
    EXPECT_STREQ(BinaryData::namedResourceList[0], "power_on_svg");
    EXPECT_STREQ(BinaryData::namedResourceList[35], "s3_p4_preset");
    EXPECT_STREQ(BinaryData::originalFilenames[21], "Inter-Regular.ttf");

    // Starts at a value no lookup gives, so the checks below see what the call itself stored.
    int size = -1;
    EXPECT_NE(BinaryData::getNamedResource("InterBold_ttf", size), nullptr);
    EXPECT_EQ(size, BinaryData::InterBold_ttfSize);
    // Resources are found by their identifier, not by their file name. A failed lookup also sets
    // the size to 0, so a caller does not keep the previous one.
    EXPECT_EQ(BinaryData::getNamedResource("Inter-Bold.ttf", size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(BinaryData::getNamedResource("", size), nullptr);
    EXPECT_EQ(BinaryData::getNamedResource(nullptr, size), nullptr);
    EXPECT_STREQ(BinaryData::getNamedResourceOriginalFilename("s3_p4_preset"), "s3_p4.preset");
    EXPECT_EQ(BinaryData::getNamedResourceOriginalFilename("s3_p4.preset"), nullptr);

    // Every resource is zero-terminated beyond its size, so text resources read as C strings.
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const auto* data = BinaryData::getNamedResource(BinaryData::namedResourceList[i], size);
        ASSERT_NE(data, nullptr) << BinaryData::namedResourceList[i];
        EXPECT_GT(size, 0);
        // Reads one byte past the stated size: the size leaves out the terminator, but the array
        // contains it.
        EXPECT_EQ(data[size], 0) << BinaryData::namedResourceList[i];
    }

    // The icons are SVG documents, the logos PNG images of the stated sizes.
    for (const auto* icon : {"power_on_svg", "close_hover_svg", "gear_svg", "ir_slim_svg"})
    {
        const auto* data = BinaryData::getNamedResource(icon, size);
        auto xml = juce::parseXML(juce::String::fromUTF8(data, size));
        ASSERT_NE(xml, nullptr) << icon;
        EXPECT_TRUE(xml->hasTagName("svg")) << icon;
    }
    struct Logo
    {
        const char* name;
        int width, height;
    };
    for (const auto& logo :
         {Logo{"halveksound_logo_black_png", 2481, 1950}, Logo{"halveksound_logo_white_png", 2481, 1950},
          Logo{"halveksound_logo_black_circle_png", 1184, 1184}, Logo{"halveksound_logo_white_circle_png", 1184, 1184}})
    {
        const auto* data = BinaryData::getNamedResource(logo.name, size);
        // The pixel sizes are taken from the decoded image, so a truncated or exchanged logo fails
        // here.
        const auto image = juce::ImageFileFormat::loadFrom(data, (size_t) size);
        ASSERT_TRUE(image.isValid()) << logo.name;
        EXPECT_EQ(image.getWidth(), logo.width) << logo.name;
        EXPECT_EQ(image.getHeight(), logo.height) << logo.name;
    }
}

TEST_F(FactoryLibrary, AStandaloneOnAnEmptyDataRootShowsTheFactoryBanksFirstPreset)
{
    // A processor takes its wrapper type while it is being constructed, so this has to be set
    // before the object exists.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    {
        // The inner block ends the processor's life before the type is set back below.
        SorvaneAudioProcessor processor;
        auto& m = processor.presetManager;
        EXPECT_EQ(processor.wrapperType, juce::AudioProcessor::wrapperType_Standalone);
        // 0 means there is no such bank, and without this check the next comparison could pass
        // with both ids at 0.
        EXPECT_NE(m.getFactoryBankId(), 0u);
        EXPECT_EQ(m.currentBankId(), m.getFactoryBankId());
        EXPECT_EQ(m.currentSongId(), m.getSongIds(m.currentBankId())[0]);
        EXPECT_EQ(m.currentPresetId(), m.getPresetIds(m.currentBankId(), m.currentSongId())[0]);
        EXPECT_EQ(m.getPresetName(m.currentBankId(), m.currentSongId(), m.currentPresetId()), "Sparkle Clean");
        EXPECT_TRUE(m.getCurrentPresetFile().existsAsFile());
        EXPECT_EQ(countFiles("*.preset"), 12);
        // The parameter stores a value from 0 to 1; converting it back gives the slot count of
        // s1_p1, which shows that the preset was loaded and not merely selected.
        EXPECT_FLOAT_EQ(processor.apvts.getParameter("activeSlotCount")
                            ->convertFrom0to1(processor.apvts.getParameter("activeSlotCount")->getValue()),
                        3.0f);
    }
    // The setting would otherwise carry over to processors that later tests create.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
}

namespace
{
// Every file below the library folder, by its path there, with its bytes.
std::map<juce::String, juce::String> libraryFiles()
{
    // Dot-files are included, so a temporary file that was not cleaned up changes the number of
    // entries. Lock files are left out of the comparison.
    std::map<juce::String, juce::String> files;
    for (const auto& f : presetsRoot().findChildFiles(juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        if (!f.hasFileExtension(".lock"))
            files[f.getRelativePathFrom(presetsRoot())] = f.loadFileAsString();
    return files;
}

// The manager is destroyed on return, so each call is a complete run. The number installed is
// dropped because a stopped run may report anything.
void firstStart()
{
    Instance a;
    a.manager.installFactoryLibrary(lookupOf(everyModuleAt(0)));
}
} // namespace

// A first start ended at any step of any of its writes (killed, or the machine off) leaves a library
// that the next start completes: the same files, byte for byte, as a first start that ran through.
TEST_F(FactoryLibrary, AFirstStartCutShortAtAnyWriteIsCompletedByTheNextStart)
{
    using halvek::AtomicFileWriter;
    // Resets the counters so that the steps read below belong to one whole first start, including
    // the writes made while the manager is constructed.
    AtomicFileWriter::clearFaults();
    firstStart();
    const auto whole = libraryFiles();
    const int steps = AtomicFileWriter::stepsSinceReset();
    // Twelve presets and five other files.
    ASSERT_EQ(whole.size(), 12u + 3u + 1u + 1u);
    // Fewer writes than files would mean that some file is created without the atomic writer,
    // where a stop could not reach it.
    ASSERT_GE(AtomicFileWriter::writesSinceReset(), (int) whole.size());

    for (int step = 1; step <= steps; ++step)
    {
        // Every round starts without a library, otherwise the files of the previous round would
        // hide what this one failed to write.
        presetsRoot().deleteRecursively();
        // Armed before the manager exists, so that the step numbers match those counted in the
        // undisturbed run.
        AtomicFileWriter::injectFault(AtomicFileWriter::Fault::stop, step);
        firstStart();
        AtomicFileWriter::clearFaults();

        // Comes before the second run, as at a real start, so that temporary files of the stopped
        // run do not appear in the comparison.
        AtomicFileWriter::removeLeftoversInDataFolders();
        firstStart();
        const auto completed = libraryFiles();
        // Finds files too many, while the loop below finds files missing or different; together
        // they prove that both libraries are equal.
        EXPECT_EQ(completed.size(), whole.size()) << "stopped at step " << step;
        for (const auto& [path, bytes] : whole)
        {
            const auto it = completed.find(path);
            EXPECT_TRUE(it != completed.end() && it->second == bytes) << path << ", stopped at step " << step;
        }
    }
}

// Factory presets an earlier version cut short on a full disk are kept aside and written anew, also
// when a start of this process found them whole before, and however the file was spoilt.
TEST_F(FactoryLibrary, AFactoryPresetCutShortIsWrittenAgain)
{
    struct Case
    {
        const char* what;
        const char* name;
        // Gets the whole text and returns the damaged one.
        std::function<juce::String(const juce::String&)> spoil;
    };
    // The second case keeps the length, so a check of the file size alone would not notice it. Its
    // last eight characters become a control character that XML does not allow, in place of the
    // closing tag. The cases use different files, so the copies kept aside can be counted
    // separately.
    const Case cases[] = {
        {"cut short", "0003.preset", [](const juce::String& whole) { return whole.substring(0, whole.length() / 2); }},
        {"its end overwritten, the size kept", "0002.preset",
         [](const juce::String& whole)
         { return whole.substring(0, whole.length() - 8) + juce::String::repeatedString("\x01", 8); }},
    };
    // Lets this process see the files whole first, so a result remembered from this start would
    // hide the damage done afterwards.
    firstStart();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto file = songFolder(1, 2).getChildFile(c.name);
        const auto whole = file.loadFileAsString();
        ASSERT_TRUE(file.replaceWithText(c.spoil(whole), false, false, "\n"));

        firstStart();
        // Byte for byte the factory document again, with the same module indices as before because
        // the lookup has not changed.
        EXPECT_EQ(file.loadFileAsString(), whole);
        // Exactly one copy is kept beside the file, so the damaged text is neither lost nor set
        // aside twice.
        EXPECT_EQ(songFolder(1, 2).findChildFiles(juce::File::findFiles, false, juce::String(c.name) + ".bad-*").size(),
                  1);
    }
}
