/*
 * Runs the skin manager against real folders under a scratch root, with a user skins folder, a
 * factory skins folder and a settings store that remembers the chosen skin's name. Tests put
 * skin.json and image files on disk, either directly or through the manager, then compare three
 * views that must agree: the active skin in memory, the name in the store and the files
 * themselves. Edits such as transforms and imported images go to the active skin, and saveSkinJson
 * writes them out and tidies image files. Factory skins can be activated and duplicated but not
 * renamed, deleted or given images.
 */
#include "storage/AppSettings.h"
#include "storage/SkinManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using halvek::SkinImageTransform;
using halvek::SkinManager;

namespace
{
class SkinManagerTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so root must come first: the folders and the store
    // derive their paths from it. The manager comes last because it takes all three, and is
    // therefore destroyed before the store it was given. GoogleTest builds a new fixture object
    // for each test.
    juce::File root = sorvane::test::makeScratchFolder("skins");
    juce::File userSkins = root.getChildFile("documents").getChildFile("Skins");
    juce::File factorySkins = root.getChildFile("system").getChildFile("FactorySkins");
    AppSettings store { root.getChildFile("config") };
    SkinManager skins { userSkins, factorySkins, store };

    // Writes straight to disk behind the manager's back, so a test also exercises how the manager
    // notices new folders. The ASSERT macros return from the function they stand in, which is why
    // this one returns void; a failure here ends the helper and not the calling test.
    static void writeSkin(const juce::File& parent, const juce::String& name, const juce::String& json)
    {
        const auto folder = parent.getChildFile(name);
        ASSERT_TRUE(folder.createDirectory().wasOk());
        ASSERT_TRUE(folder.getChildFile("skin.json").replaceWithText(json));
    }

    // The extension in fileName and the jpeg flag are independent, so callers must keep them in
    // step. EXPECT is used because ASSERT cannot return from a function with a result. The stream
    // closes as the function returns, so the caller sees the finished file.
    juce::File writeImage(const juce::String& fileName, int w, int h, bool jpeg = false)
    {
        juce::Image image(juce::Image::RGB, w, h, true);
        image.clear(image.getBounds(), juce::Colours::orange);
        const auto file = root.getChildFile("sources").getChildFile(fileName);
        file.getParentDirectory().createDirectory();
        // FileOutputStream appends to a file that already exists. Tests write the same source name
        // repeatedly, so without this a second image would land behind the first.
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat png;
        juce::JPEGImageFormat jpg;
        EXPECT_TRUE(jpeg ? jpg.writeImageToStream(image, out) : png.writeImageToStream(image, out));
        return file;
    }

    // Parses the file on disk without going through the manager, so a check shows what was really
    // written and not what is held in memory. It looks in the user folder only.
    juce::var skinJson(const juce::String& name) const
    {
        return juce::JSON::parse(userSkins.getChildFile(name).getChildFile("skin.json"));
    }
};
} // namespace

TEST_F(SkinManagerTest, UserSkinHidesTheFactorySkinOfTheSameNameAndNamesSortByCodePoint)
{
    writeSkin(factorySkins, "Sample Skin", "{}");
    writeSkin(factorySkins, "Factory Only", "{}");
    writeSkin(userSkins, "Sample Skin", "{}");
    writeSkin(userSkins, "alpha", "{}");
    writeSkin(userSkins, "Zeta", "{}");
    // A folder without skin.json must not show up in the list below.
    ASSERT_TRUE(userSkins.getChildFile("No Json").createDirectory().wasOk());

    skins.rescan();
    // "Sample Skin" exists in both folders but is listed once. Order goes by character value, not
    // alphabet: 'Z' (0x5A) comes before 'a' (0x61), so "Zeta" precedes "alpha".
    EXPECT_EQ(skins.getSkinNames(), juce::StringArray({ "Factory Only", "Sample Skin", "Zeta", "alpha" }));

    skins.setActiveSkin("Sample Skin");
    EXPECT_FALSE(skins.isActiveSkinFactory());
    skins.setActiveSkin("Factory Only");
    EXPECT_TRUE(skins.isActiveSkinFactory());
    // Activating a skin also stores its name, so the choice survives into the next applySavedSkin.
    EXPECT_EQ(store.getCurrentSkinName(), "Factory Only");
}

TEST_F(SkinManagerTest, AppliesTheSavedSkinOnlyWhenItIsInstalled)
{
    writeSkin(userSkins, "Mine", "{\"panelAlpha\": 0.25}");
    // Nothing called "Sample Skin" has been written in this test, so the saved name points at no
    // installed skin.
    store.setCurrentSkinName("Sample Skin");
    skins.applySavedSkin();
    EXPECT_EQ(skins.getActiveSkin(), nullptr);

    store.setCurrentSkinName("Mine");
    skins.applySavedSkin();
    ASSERT_NE(skins.getActiveSkin(), nullptr);
    EXPECT_FLOAT_EQ(skins.getActiveSkin()->panelAlpha, 0.25f);

    // A saved skin that is gone since (deleted by hand, or named by another instance's settings)
    // leaves Default in force, not the skin that was active before; the name stays saved for when
    // the skin is back.
    for (const auto* gone : { "Sample Skin", "Mine" })
    {
        // Each round starts with "Mine" active again, so a null skin afterwards proves that the
        // old one was dropped. The first round changes the saved name, the second removes the
        // folder and leaves the name alone. "Mine" has to be last in the list because its round
        // deletes the folder the other one needs.
        store.setCurrentSkinName("Mine");
        skins.applySavedSkin();
        ASSERT_EQ(skins.getActiveSkinName(), "Mine");
        if (juce::String(gone) == "Mine")
            ASSERT_TRUE(userSkins.getChildFile("Mine").deleteRecursively());
        else
            store.setCurrentSkinName(gone);
        skins.applySavedSkin();
        EXPECT_EQ(skins.getActiveSkin(), nullptr) << gone;
        EXPECT_EQ(store.getCurrentSkinName(), gone);
    }
}

TEST_F(SkinManagerTest, FactorySkinsAlsoComeFromBesideTheProgram)
{
    const auto besideProgram = root.getChildFile("program").getChildFile("FactorySkins");
    // The optional fourth folder is a second source of factory skins. The manager is built before
    // any of these skins exist, and applySavedSkin below still finds them without a separate
    // rescan.
    SkinManager withProgram { userSkins, factorySkins, store, besideProgram };
    writeSkin(besideProgram, "Sample Skin", "{\"panelAlpha\": 0.3}");
    writeSkin(besideProgram, "Both", "{\"panelAlpha\": 0.2}");
    writeSkin(factorySkins, "Both", "{\"panelAlpha\": 0.4}");

    store.setCurrentSkinName("Sample Skin");
    withProgram.applySavedSkin();
    EXPECT_EQ(withProgram.getSkinNames(), juce::StringArray({ "Both", "Sample Skin" }));
    ASSERT_EQ(withProgram.getActiveSkinName(), "Sample Skin");
    EXPECT_TRUE(withProgram.isActiveSkinFactory());
    EXPECT_FLOAT_EQ(withProgram.getActiveSkin()->panelAlpha, 0.3f);

    // The installed copy of a skin wins over the one the program carries; both are read-only.
    withProgram.setActiveSkin("Both");
    EXPECT_FLOAT_EQ(withProgram.getActiveSkin()->panelAlpha, 0.4f);
    EXPECT_TRUE(withProgram.isActiveSkinFactory());
    // Deleting is refused for a skin beside the program just as for one in the factory folder, and
    // the check after it makes sure the file was not touched.
    EXPECT_FALSE(withProgram.deleteSkin("Sample Skin"));
    EXPECT_TRUE(besideProgram.getChildFile("Sample Skin").getChildFile("skin.json").existsAsFile());
}

TEST_F(SkinManagerTest, FreeNamesCountLeftoverFolders)
{
    // Typed names are trimmed, and a blank one becomes "Skin". When the name is taken, a number
    // from 2 upwards is added: the second blank name gives "Skin 2". For " Skin " further down,
    // "Skin" and "Skin 2" are skins and "Skin 3" is a bare folder, so the result is "Skin 4".
    EXPECT_EQ(skins.createSkin("   "), "Skin");
    EXPECT_EQ(skins.createSkin(""), "Skin 2");
    ASSERT_TRUE(userSkins.getChildFile("Skin 3").createDirectory().wasOk()); // no skin.json: not listed
    EXPECT_EQ(skins.createSkin(" Skin "), "Skin 4");
    EXPECT_EQ(skins.getSkinNames(), juce::StringArray({ "Skin", "Skin 2", "Skin 4" }));
    // Creating a skin makes it the saved choice as well, and prepares the gears subfolder that
    // imported gear images go into.
    EXPECT_EQ(store.getCurrentSkinName(), "Skin 4");
    EXPECT_TRUE(userSkins.getChildFile("Skin 4").getChildFile("gears").isDirectory());

    const auto json = skinJson("Skin 4");
    EXPECT_EQ(json.getProperty("name", {}).toString(), "Skin 4");
    // A new skin's file carries the default alpha. The value passes through a float on its way to
    // the JSON number, hence the tolerance.
    EXPECT_NEAR((double) json.getProperty("panelAlpha", {}), 0.55, 1e-6);
}

TEST_F(SkinManagerTest, ReadingFillsDefaultsAndClamps)
{
    // One skin.json text with the values expected after loading it. The what text is printed with
    // a failure, since all rows share one skin name.
    struct Case
    {
        const char* what;
        const char* json;
        float panelAlpha, glass;
        SkinImageTransform background;
        juce::String backgroundImage;
    };
    // Bad input never stops a skin from loading; the affected values fall back. Alpha and glass
    // are held to 0..1, so 1.7 becomes 1 and -0.5 becomes 0. The centre is not limited: 1.5 and -1
    // pass through. A missing cx counts as 0 once a background object exists. A scale of 0 or of
    // text becomes 1, and an image that is a number counts as no image.
    const Case cases[] = {
        { "missing keys keep defaults", "{}", 0.55f, 0.0f, {}, "" },
        { "not an object", "[1]", 0.55f, 0.0f, {}, "" },
        { "does not parse", "{nope", 0.55f, 0.0f, {}, "" },
        { "clamped", "{\"panelAlpha\": 1.7, \"glassAmount\": -0.5}", 1.0f, 0.0f, {}, "" },
        { "no cx is 0", "{\"background\": {\"image\": \"b.png\", \"cy\": 0.25, \"scale\": 2}}", 0.55f, 0.0f,
          { 0.0f, 0.25f, 2.0f }, "b.png" },
        { "scale 0", "{\"background\": {\"image\": \"b.png\", \"cx\": 1.5, \"cy\": -1, \"scale\": 0}}", 0.55f, 0.0f,
          { 1.5f, -1.0f, 1.0f }, "b.png" },
        { "scale negative or text", "{\"background\": {\"image\": 4, \"cx\": 0.5, \"cy\": 0.5, \"scale\": \"x\"}}",
          0.55f, 0.0f, { 0.5f, 0.5f, 1.0f }, "" },
        { "background not an object", "{\"background\": \"b.png\"}", 0.55f, 0.0f, {}, "" },
    };
    for (const auto& c : cases)
    {
        // Each row reuses the same folder name, so setActiveSkin has to read the file again even
        // though that skin is already active. A manager that kept the loaded skin would fail as
        // soon as a row expects other values than the one before.
        userSkins.getChildFile("Case").deleteRecursively();
        writeSkin(userSkins, "Case", c.json);
        skins.setActiveSkin("Case");
        const auto* skin = skins.getActiveSkin();
        ASSERT_NE(skin, nullptr) << c.what;
        // No row has a "name" key, so the name can only come from the folder.
        EXPECT_EQ(skin->name, "Case") << c.what;
        EXPECT_FLOAT_EQ(skin->panelAlpha, c.panelAlpha) << c.what;
        EXPECT_FLOAT_EQ(skin->glassAmount, c.glass) << c.what;
        EXPECT_EQ(skin->backgroundImage, c.backgroundImage) << c.what;
        const auto t = skins.getBackgroundTransform();
        EXPECT_FLOAT_EQ(t.cx, c.background.cx) << c.what;
        EXPECT_FLOAT_EQ(t.cy, c.background.cy) << c.what;
        EXPECT_FLOAT_EQ(t.scale, c.background.scale) << c.what;
    }
}

TEST_F(SkinManagerTest, SavesOneLineJsonAndReadsItBack)
{
    ASSERT_EQ(skins.createSkin("Round"), "Round");
    skins.setPanelAlpha(0.25f);
    // Above the allowed range on purpose: both the saved text and the reloaded skin must show 1.
    skins.setGlassAmount(2.0f);
    // This gear gets a transform but no image. It must still be saved in the gears list, and after
    // reloading hasGearImage must stay false for it.
    skins.setTransformForTarget("builtin.delay", { 0.1f, 0.2f, 0.3f });
    skins.setColours(juce::Colour(0xff102030), juce::Colour(0xff405060), juce::Colour(0x80708090));
    ASSERT_TRUE(skins.importImageForTarget("builtin.eq", writeImage("eq.png", 8, 4)));
    ASSERT_TRUE(skins.importImageForTarget("chain", writeImage("bg.png", 8, 4)));
    // The target "chain" stands for the background. Its transform is set after the import because
    // importing an image resets the transform; the other way round the values would be lost.
    skins.setTransformForTarget("chain", { 0.25f, 0.75f, 0.5f });
    skins.saveSkinJson();

    const auto file = userSkins.getChildFile("Round").getChildFile("skin.json");
    const auto text = file.loadFileAsString();
    EXPECT_FALSE(text.containsChar('\n'));
    // The prefix stops right after the 1, so the check holds whether the number is written as 1 or
    // 1.0.
    EXPECT_TRUE(text.startsWith("{\"version\": 1, \"name\": \"Round\", \"panelAlpha\": 0.25, \"glassAmount\": 1"))
        << text;

    const auto json = juce::JSON::parse(text);
    // Comparing string arrays is order-sensitive, so this fixes the key order in the file as well
    // as the set of keys. No controls image was imported, and accordingly there is no
    // "controlsBackground" key.
    const juce::StringArray expectedKeys { "version", "name", "panelAlpha", "glassAmount", "background", "gears",
                                           "colors" };
    juce::StringArray keys;
    for (const auto& p : json.getDynamicObject()->getProperties())
        keys.add(p.name.toString());
    EXPECT_EQ(keys, expectedKeys);
    const auto* gears = json.getProperty("gears", {}).getArray();
    ASSERT_NE(gears, nullptr);
    ASSERT_EQ(gears->size(), 2);
    EXPECT_EQ((*gears)[0].getProperty("moduleId", {}).toString(), "builtin.delay");
    EXPECT_EQ((*gears)[1].getProperty("image", {}).toString(), "gears/builtin.eq.png");

    skins.setActiveSkin("Round"); // reloads from the file
    const auto* skin = skins.getActiveSkin();
    ASSERT_NE(skin, nullptr);
    EXPECT_FLOAT_EQ(skin->panelAlpha, 0.25f);
    EXPECT_FLOAT_EQ(skin->glassAmount, 1.0f);
    EXPECT_TRUE(skin->hasColours);
    EXPECT_EQ(skin->textColour, juce::Colour(0x80708090));
    EXPECT_FLOAT_EQ(skins.getGearTransform("builtin.delay").scale, 0.3f);
    EXPECT_FALSE(skins.hasGearImage("builtin.delay"));
    EXPECT_TRUE(skins.hasGearImage("builtin.eq"));
    EXPECT_EQ(skins.getGearImage("builtin.eq").getWidth(), 8);
    EXPECT_FLOAT_EQ(skins.getTransformForTarget("chain").cy, 0.75f);
    EXPECT_EQ(skins.getImageForTarget("chain").getHeight(), 4);
}

TEST_F(SkinManagerTest, ImportNamesImagesAndSaveRemovesStaleBackgrounds)
{
    ASSERT_EQ(skins.createSkin("Pics"), "Pics");
    const auto folder = userSkins.getChildFile("Pics");

    // The stored name comes from the target, not from the source file, and the extension is
    // lowered: "Photo.PNG" becomes "background.png".
    ASSERT_TRUE(skins.importImageForTarget("chain", writeImage("Photo.PNG", 20, 10)));
    EXPECT_EQ(skins.getActiveSkin()->backgroundImage, "background.png");
    skins.setTransformForTarget("chain", { 0.1f, 0.1f, 0.1f });
    ASSERT_TRUE(skins.importImageForTarget("chain", writeImage("Photo.PNG", 20, 10)));
    // background.png is still in the folder, so the second import takes the next free name instead
    // of overwriting it. The older file stays until the skin is saved, and the small transform set
    // before is back at scale 1.
    EXPECT_EQ(skins.getActiveSkin()->backgroundImage, "background2.png");
    EXPECT_FLOAT_EQ(skins.getBackgroundTransform().scale, 1.0f);
    ASSERT_TRUE(skins.importImageForTarget("controls", writeImage("c.jpg", 4, 4, true)));
    EXPECT_EQ(skins.getActiveSkin()->controlsImage, "controls.jpg");

    // Saving is the moment when background files the skin no longer names are removed. The current
    // background and the controls image must survive it.
    skins.saveSkinJson();
    EXPECT_FALSE(folder.getChildFile("background.png").exists());
    EXPECT_TRUE(folder.getChildFile("background2.png").existsAsFile());
    EXPECT_TRUE(folder.getChildFile("controls.jpg").existsAsFile());

    struct Case { const char* moduleId; const char* stored; };
    // Module ids become file names by turning characters such as '/', '\\', ':' and '*' into '_',
    // one for one: in "ir:C:\\cab*1" the colon and the backslash after C give two underscores.
    // Dots, spaces and non-ASCII letters are kept.
    const Case cases[] = {
        { "builtin.reverb.hall", "gears/builtin.reverb.hall.png" },
        { "nam:My/Amp", "gears/nam_My_Amp.png" },
        { "ir:C:\\cab*1", "gears/ir_C__cab_1.png" },
        { "Ünïcode amp", "gears/Ünïcode amp.png" },
    };
    for (const auto& c : cases)
    {
        // A juce::String built directly from a char pointer expects plain ASCII, so the row with
        // accented letters needs fromUTF8. The map key below is the unchanged id; only the file
        // name is altered.
        const auto id = juce::String::fromUTF8(c.moduleId);
        ASSERT_TRUE(skins.importImageForTarget(id, writeImage("g.png", 6, 3))) << c.moduleId;
        EXPECT_EQ(skins.getActiveSkin()->gearImages.at(id), juce::String::fromUTF8(c.stored));
        EXPECT_TRUE(folder.getChildFile(juce::String::fromUTF8(c.stored)).existsAsFile()) << c.stored;
    }
    // A JPEG for the same gear later leaves the PNG in the folder.
    ASSERT_TRUE(skins.importImageForTarget("builtin.reverb.hall", writeImage("g.jpg", 6, 3, true)));
    EXPECT_EQ(skins.getActiveSkin()->gearImages.at("builtin.reverb.hall"), "gears/builtin.reverb.hall.jpg");
    EXPECT_TRUE(folder.getChildFile("gears/builtin.reverb.hall.png").existsAsFile());

    // Choosing the gear's own image file again keeps it.
    const auto own = folder.getChildFile("gears/builtin.reverb.hall.jpg");
    // Source and destination are the same path here. An import that cleared the destination before
    // copying would destroy the only copy.
    EXPECT_TRUE(skins.importImageForTarget("builtin.reverb.hall", own));
    EXPECT_TRUE(own.existsAsFile());
    EXPECT_TRUE(skins.getGearImage("builtin.reverb.hall").isValid());

    // Clearing a gear drops its transform along with its image, so no entry for that id is left
    // behind.
    skins.clearImageForTarget("builtin.reverb.hall");
    EXPECT_FALSE(skins.hasGearImage("builtin.reverb.hall"));
    EXPECT_EQ(skins.getActiveSkin()->gearTransforms.count("builtin.reverb.hall"), 0u);

    // A missing source file and an empty target are both refused with false.
    EXPECT_FALSE(skins.importImageForTarget("chain", root.getChildFile("missing.png")));
    EXPECT_FALSE(skins.importImageForTarget("", writeImage("g.png", 6, 3)));
}

TEST_F(SkinManagerTest, StaleImagesStayWhenSkinJsonCannotBeWritten)
{
    ASSERT_EQ(skins.createSkin("Stuck"), "Stuck");
    const auto folder = userSkins.getChildFile("Stuck");
    ASSERT_TRUE(skins.importImageForTarget("chain", writeImage("a.png", 4, 4)));
    // The second import leaves background.png unnamed by the skin, which makes it a file that a
    // successful save would remove.
    ASSERT_TRUE(skins.importImageForTarget("chain", writeImage("b.png", 4, 4)));

    // Tests run as root: a folder (not empty, or it would simply be replaced) where skin.json must
    // go makes the replacement fail.
    ASSERT_TRUE(folder.getChildFile("skin.json").deleteFile());
    // create() also makes missing parent folders, so skin.json itself becomes a folder with "keep"
    // inside.
    ASSERT_TRUE(folder.getChildFile("skin.json").getChildFile("keep").create().wasOk());
    EXPECT_FALSE(skins.saveSkinJson());

    // Until a new skin.json is in place, an older one may still name the old background, so a
    // failed save must not delete any images. It must not leave a temporary file behind either.
    EXPECT_TRUE(folder.getChildFile("background.png").existsAsFile());
    EXPECT_TRUE(folder.getChildFile("background2.png").existsAsFile());
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, "*temp*").size(), 0);
}

TEST_F(SkinManagerTest, SavingOverADamagedSkinFileKeepsItAndTheImages)
{
    // A hand edit that left a trailing comma: the skin shows its defaults until the file is mended.
    const juce::String damaged = "{\"background\": {\"image\": \"background.png\"}, "
                                 "\"controlsBackground\": {\"image\": \"controls.png\"},}";
    writeSkin(userSkins, "Broken", damaged);
    const auto folder = userSkins.getChildFile("Broken");
    ASSERT_TRUE(writeImage("bg.png", 4, 4).copyFileTo(folder.getChildFile("background.png")));
    ASSERT_TRUE(writeImage("c.png", 4, 4).copyFileTo(folder.getChildFile("controls.png")));

    skins.rescan();
    skins.setActiveSkin("Broken");
    // The text does not parse, so the skin in memory names no images although both files are in
    // the folder. Tidying by that empty state would delete pictures the damaged file still refers
    // to.
    EXPECT_EQ(skins.getActiveSkin()->backgroundImage, "");
    skins.setPanelAlpha(0.3f);
    EXPECT_TRUE(skins.saveSkinJson());

    EXPECT_TRUE(folder.getChildFile("background.png").existsAsFile());
    EXPECT_TRUE(folder.getChildFile("controls.png").existsAsFile());
    // The save moved the unreadable text aside under a new name, unchanged, before writing a good
    // skin.json. The user can still recover the hand edit from it.
    const auto asides = folder.findChildFiles(juce::File::findFiles, false, "skin.json.bad-*");
    ASSERT_EQ(asides.size(), 1);
    EXPECT_EQ(asides[0].loadFileAsString(), damaged);
    EXPECT_FLOAT_EQ((float) skinJson("Broken").getProperty("panelAlpha", {}), 0.3f);

    // Once the file reads again, saving tidies the images no longer named as before.
    EXPECT_TRUE(skins.saveSkinJson());
    EXPECT_FALSE(folder.getChildFile("background.png").exists());
    // The second save found a readable file, so it put no further copy aside; the first one is
    // kept.
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, "skin.json.bad-*").size(), 1);
}

TEST_F(SkinManagerTest, ComputeImageBounds)
{
    const juce::Image wide(juce::Image::RGB, 200, 100, true);
    struct Case { const char* what; juce::Image image; SkinImageTransform t; juce::Rectangle<float> area, expected; };
    // The width is the area's width times the scale, the height follows the picture's proportions,
    // and cx and cy place the centre as fractions of the area. First row: 400 * 0.5 = 200 wide,
    // 100 high, centre (200, 150), so the corner is (100, 100). Third row: 100 by 50 around (10,
    // 70) starts at (-40, 45), so a picture may reach outside its area. An invalid image gives an
    // empty rectangle.
    const Case cases[] = {
        { "half width centred", wide, { 0.5f, 0.5f, 0.5f }, { 0, 0, 400, 300 }, { 100, 100, 200, 100 } },
        { "scale 0 uses 0.01", wide, { 0.5f, 0.5f, 0.0f }, { 0, 0, 400, 300 }, { 198, 149, 4, 2 } },
        { "offset area, left edge", wide, { 0.0f, 1.0f, 1.0f }, { 10, 20, 100, 50 }, { -40, 45, 100, 50 } },
        { "invalid image", juce::Image(), {}, { 0, 0, 400, 300 }, {} },
    };
    for (const auto& c : cases)
    {
        const auto r = SkinManager::computeImageBounds(c.image, c.t, c.area);
        EXPECT_FLOAT_EQ(r.getX(), c.expected.getX()) << c.what;
        EXPECT_FLOAT_EQ(r.getY(), c.expected.getY()) << c.what;
        EXPECT_FLOAT_EQ(r.getWidth(), c.expected.getWidth()) << c.what;
        EXPECT_FLOAT_EQ(r.getHeight(), c.expected.getHeight()) << c.what;
    }
}

TEST_F(SkinManagerTest, DeletingTheActiveSkinClearsItAndAGoneFolderStillSucceeds)
{
    writeSkin(factorySkins, "Sample Skin", "{}");
    ASSERT_EQ(skins.createSkin("Doomed"), "Doomed");
    ASSERT_EQ(skins.createSkin("Other"), "Other");
    // createSkin left "Other" active, so "Doomed" has to be chosen again to test deleting the
    // active skin.
    skins.setActiveSkin("Doomed");

    EXPECT_TRUE(skins.deleteSkin("Doomed"));
    EXPECT_EQ(skins.getActiveSkin(), nullptr);
    // The saved name is emptied too; otherwise the next start would look for a skin that was just
    // deleted. The list is also up to date without a rescan.
    EXPECT_EQ(store.getCurrentSkinName(), "");
    EXPECT_FALSE(userSkins.getChildFile("Doomed").exists());
    EXPECT_EQ(skins.getSkinNames(), juce::StringArray({ "Other", "Sample Skin" }));

    // The folder vanishes while the manager still lists the skin. Deleting then reports success,
    // because the wanted state is already reached.
    ASSERT_TRUE(userSkins.getChildFile("Other").deleteRecursively());
    EXPECT_TRUE(skins.deleteSkin("Other"));
    EXPECT_FALSE(skins.deleteSkin("Sample Skin"));
    EXPECT_TRUE(factorySkins.getChildFile("Sample Skin").isDirectory());
}

TEST_F(SkinManagerTest, RenameAndDuplicate)
{
    writeSkin(factorySkins, "Sample Skin", "{\"panelAlpha\": 0.3}");
    skins.rescan();
    skins.setActiveSkin("Sample Skin");
    // A factory skin is read-only: renaming it or importing an image into it must fail.
    // Duplicating is the way to an editable copy, which lands in the user folder and becomes
    // active.
    EXPECT_FALSE(skins.renameActiveSkin("Mine"));
    EXPECT_FALSE(skins.importImageForTarget("chain", writeImage("x.png", 2, 2)));

    EXPECT_EQ(skins.duplicateActiveSkin("Mine"), "Mine");
    EXPECT_FALSE(skins.isActiveSkinFactory());
    EXPECT_FLOAT_EQ(skins.getActiveSkin()->panelAlpha, 0.3f);
    // The factory file has no "name" key, so duplicating must have written the new name into the
    // copy.
    EXPECT_EQ(skinJson("Mine").getProperty("name", {}).toString(), "Mine");

    ASSERT_TRUE(skins.importImageForTarget("chain", writeImage("x.png", 2, 2)));
    skins.saveSkinJson();
    EXPECT_TRUE(skins.renameActiveSkin("Yours"));
    EXPECT_FALSE(userSkins.getChildFile("Mine").exists());
    EXPECT_TRUE(userSkins.getChildFile("Yours").getChildFile("background.png").existsAsFile());
    EXPECT_EQ(store.getCurrentSkinName(), "Yours");
    // After the rename the picture is found under the new folder, so the skin does not depend on a
    // path remembered from before.
    EXPECT_EQ(skins.getBackgroundImage().getWidth(), 2);

    EXPECT_TRUE(skins.renameActiveSkin("Yours")); // its own name is taken
    EXPECT_EQ(skins.getActiveSkinName(), "Yours 2");
    EXPECT_EQ(skins.getSkinNames(), juce::StringArray({ "Sample Skin", "Yours 2" }));
}

TEST_F(SkinManagerTest, TypedNamesNeverReachOutsideTheSkinsFolder)
{
    ASSERT_EQ(skins.createSkin("Safe"), "Safe");
    const auto outside = root.getChildFile("outside");
    // Separators of both kinds, an absolute path, names that start with a dot and a control
    // character. Each could leave the skins folder, hide the skin or make an unusable folder name.
    const juce::String badNames[] = { "a/b", "../outside", outside.getFullPathName(), ".hidden", "..", ".",
                                      "tab\there", "back\\slash" };
    for (const auto& name : badNames)
    {
        EXPECT_EQ(skins.createSkin(name), "") << name;
        EXPECT_EQ(skins.duplicateActiveSkin(name), "") << name;
        EXPECT_FALSE(skins.renameActiveSkin(name)) << name;
        EXPECT_FALSE(skins.deleteSkin(name)) << name;
        // An unusable name leaves the active skin as it is, unlike an empty name, which switches
        // back to no skin.
        skins.setActiveSkin(name);
        EXPECT_EQ(skins.getActiveSkinName(), "Safe") << name;
    }
    EXPECT_FALSE(skins.deleteSkin(""));
    EXPECT_FALSE(outside.exists());
    EXPECT_FALSE(userSkins.getChildFile("a").exists());
    EXPECT_TRUE(userSkins.getChildFile("Safe").getChildFile("skin.json").existsAsFile());
    // Exactly one entry, the "Safe" folder, shows that none of the refused calls left anything
    // behind.
    EXPECT_EQ(userSkins.findChildFiles(juce::File::findFilesAndDirectories, false, "*").size(), 1);

    // An image path in a hand-written skin.json cannot point outside the skin folder either.
    writeSkin(userSkins, "Sneaky", "{\"background\": {\"image\": \"../Safe/skin.json\"}, \"gears\": "
                                   "[{\"moduleId\": \"x\", \"image\": \"/etc/hostname\"}]}");
    skins.setActiveSkin("Sneaky");
    EXPECT_FALSE(skins.getBackgroundImage().isValid());
    EXPECT_FALSE(skins.getGearImage("x").isValid());

    // JUCE takes a path that starts with "~" as one below a home folder, wherever the child is asked of.
    const auto inHome = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("home.png");
    // This is a readable picture at the very place the path would lead to, so an invalid image
    // below can only mean that the path was refused.
    ASSERT_TRUE(writeImage("home.png", 4, 4).copyFileTo(inHome));
    writeSkin(userSkins, "Tilde",
              "{\"background\": {\"image\": \"~/home.png\"}, \"controlsBackground\": "
              "{\"image\": \"~\"}}");
    skins.setActiveSkin("Tilde");
    EXPECT_FALSE(skins.getBackgroundImage().isValid());
    EXPECT_FALSE(skins.getControlsBackgroundImage().isValid());

    // A typed name that starts with "~" is a plain name of a folder among the skins, never a home folder.
    ASSERT_TRUE(juce::File("~/skin.json").replaceWithText("{\"panelAlpha\": 0.1}"));
    EXPECT_EQ(skins.createSkin("~"), "~");
    // The file in the home folder says 0.1. Getting 0.55 shows that the new skin started from
    // defaults and did not read that file.
    EXPECT_FLOAT_EQ(skins.getActiveSkin()->panelAlpha, 0.55f);
    EXPECT_TRUE(skins.renameActiveSkin("~Dark"));
    EXPECT_EQ(skins.getActiveSkinName(), "~Dark");
    EXPECT_EQ(skins.duplicateActiveSkin("~Dark"), "~Dark 2");
    // The path is joined as text because getChildFile would itself take a name starting with "~"
    // as a home folder and look in the wrong place.
    for (const auto* name : {"~Dark", "~Dark 2"})
        EXPECT_TRUE(juce::File(userSkins.getFullPathName() + "/" + name + "/skin.json").existsAsFile()) << name;
    EXPECT_TRUE(skins.deleteSkin("~Dark"));
    EXPECT_TRUE(juce::File("~/skin.json").existsAsFile());
}

TEST_F(SkinManagerTest, UnwritableSkinsFolderRefusesToCreate)
{
    ASSERT_TRUE(userSkins.getParentDirectory().createDirectory().wasOk());
    // A plain file where the folder belongs stops folders from being made below it whatever the
    // user's permissions, so this also works for root. A failed creation must change neither the
    // active skin nor the saved name.
    ASSERT_TRUE(userSkins.replaceWithText("not a folder"));
    EXPECT_EQ(skins.createSkin("New"), "");
    EXPECT_EQ(skins.getActiveSkin(), nullptr);
    EXPECT_EQ(store.getCurrentSkinName(), "");
}

TEST_F(SkinManagerTest, ChangesAreBroadcastButApplyingTheSavedSkinIsSilent)
{
    struct Counter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    } counter;
    skins.addChangeListener(&counter);

    writeSkin(userSkins, "Mine", "{}");
    store.setCurrentSkinName("Mine");
    skins.applySavedSkin();
    // Change messages are delivered through the message loop, so it has to run for a while before
    // a count of 0 means anything. The result is ignored because running out of time is the
    // expected outcome.
    sorvane::test::pumpUntil([&] { return counter.count > 0; }, 100);
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(skins.getActiveSkinName(), "Mine");

    // An empty name means no skin. This is a real change, so listeners are told and the saved name
    // is emptied.
    skins.setActiveSkin({});
    EXPECT_TRUE(sorvane::test::pumpUntil([&] { return counter.count > 0; }));
    EXPECT_EQ(store.getCurrentSkinName(), "");
    // The counter lives on this function's stack while the manager belongs to the fixture and
    // outlives it, so the listener must be taken off before returning.
    skins.removeChangeListener(&counter);
}
