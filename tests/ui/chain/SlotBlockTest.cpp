#include "ui/chain/SlotBlock.h"

#include "ChainTestSupport.h"
#include "core/SlotChain.h"
#include "modules/fx/CabMixModule.h"
#include "storage/SkinManager.h"
#include "support/GearPackages.h"
#include "support/GuiTestSupport.h"
#include "support/LayoutProcessor.h"
#include "support/ManifestModule.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <set>

using halvek::SlotBlock;
using sorvane::test::fakeManifest;
using sorvane::test::ManifestModule;
namespace t = sorvane::test;

namespace
{
// Gear whose load status a test sets, as a package reports it after a rate or quality change.
class StatusModule : public ManifestModule
{
public:
    using ManifestModule::ManifestModule;
    int getLoadStatus() const override { return status.load(); }
    std::atomic<int> status{0};
};

struct BlockFixture
{
    BlockFixture() : block(&slot, 3, &layout.apvts, "slot3Enable")
    {
        block.setBounds(0, 0, 129, 106); // body 115 x 92
        block.onClick = [this](SlotBlock* b) { clicks.push_back(b); };
        block.onDoubleClick = [this](SlotBlock* b) { doubleClicks.push_back(b); };
    }
    ~BlockFixture() { slot.setModule(nullptr); }

    float labelAlpha() { return block.getNameLabel().findColour(juce::Label::textColourId).getFloatAlpha(); }
    float raw(const char* id) { return layout.apvts.getRawParameterValue(id)->load(); }

    t::LayoutProcessor layout;
    Slot slot;
    StatusModule amp{fakeManifest("test.amp.block", "Plexi Lead", "amp")};
    StatusModule delay{fakeManifest("test.delay.block", "Tape Echo", "delay")};
    SlotBlock block;
    std::vector<SlotBlock*> clicks, doubleClicks;
};

juce::Colour pixel(SlotBlock& block, int x, int y)
{
    return t::snapshot(block).getPixelAt(x, y);
}

// The brightest pixel of the icon's square: how lit the icon is drawn.
float iconBrightness(SlotBlock& block)
{
    const auto image = t::snapshot(block);
    float brightest = 0.0f;
    for (int y = 27; y < 62; ++y)
        for (int x = 54; x < 89; ++x)
            brightest = juce::jmax(brightest, image.getPixelAt(x, y).getBrightness());
    return brightest;
}

// The corner buttons show only while the pointer is over the block.
void clickShown(juce::Button& button)
{
    button.setVisible(true);
    t::click(button, {5.0f, 5.0f});
}

bool near(juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace

TEST(SlotBlock, LayoutPutsTheButtonsInTheCardsCornersAndTheNameBelowTheIcon)
{
    BlockFixture f;
    EXPECT_EQ(f.block.getPowerButton().getBounds(), juce::Rectangle<int>(16, 16, 20, 20));
    EXPECT_EQ(f.block.getCloseButton().getBounds(), juce::Rectangle<int>(109, 17, 18, 18));
    EXPECT_EQ(f.block.getNameLabel().getBounds(), juce::Rectangle<int>(14, 62, 115, 44));
    f.block.setTopLeftPosition(40, 20);
    EXPECT_EQ(f.block.getBodyBounds(), juce::Rectangle<int>(54, 34, 115, 92));

    // The buttons show only while the pointer is over the block and never take the focus.
    for (auto* b : {&f.block.getPowerButton(), &f.block.getCloseButton()})
    {
        EXPECT_FALSE(b->isVisible());
        EXPECT_FALSE(b->getWantsKeyboardFocus());
        EXPECT_FALSE(b->getMouseClickGrabsKeyboardFocus());
    }
    bool clicks = true, childClicks = true;
    f.block.getNameLabel().getInterceptsMouseClicks(clicks, childClicks);
    EXPECT_FALSE(clicks);
}

TEST(SlotBlock, ShowsWhatTheSlotRunsNowAtEachPoll)
{
    BlockFixture f;
    struct Step
    {
        EffectModule* install; // what the slot runs before the tick
        int status;
        const char* name;
        int category;
        juce::uint32 colour;
        const char* badge;
    };
    const Step steps[] = {
        {nullptr, 0, "Empty", -1, 0xff555555, ""},            // empty
        {&f.amp, 0, "Plexi Lead", 1, 0xffa0662a, ""},         // gear
        {&f.amp, 1, "Plexi Lead", 1, 0xffa0662a, "SR N/A"},   // no model for this rate
        {&f.amp, 2, "Plexi Lead", 1, 0xffa0662a, "LITE N/A"}, // none for the quality chosen
        {&f.amp, 0, "Plexi Lead", 1, 0xffa0662a, ""},         // the badge goes with the status
        {&f.delay, 0, "Tape Echo", 5, 0xff2a8a8a, ""},        // swapped by another source
        {nullptr, 0, "Empty", -1, 0xff555555, ""},            // emptied
    };
    for (const auto& s : steps)
    {
        f.slot.setModule(s.install);
        f.amp.status = s.status;
        f.block.timerCallback();
        EXPECT_EQ(f.block.getNameLabel().getText(), s.name);
        EXPECT_EQ(f.block.getCategory(), s.category) << s.name;
        EXPECT_EQ(f.block.getCategoryColour(), juce::Colour(s.colour)) << s.name;
        EXPECT_EQ(f.block.getBadgeText(), s.badge) << s.name << " " << s.status;
    }
    EXPECT_TRUE(t::missingGlyphs(juce::String("SR N/A LITE PRO MISSING") + SlotBlock::emptyName).isEmpty());
}

// The cabinet blend reports "no model for this rate" whenever it cannot run, also when its two
// cabinet packages are not installed at all: the block must not blame the rate then.
TEST(SlotBlock, TheBadgeNamesMissingPackagesBeforeTheRate)
{
    struct Case
    {
        std::function<void()> install;
        const char* badge;
        const char* detail;
    };
    const Case cases[] = {
        {[] { t::gear::clearInstalledPackages(); }, "MISSING",
         "Needs gear packages: Koskar (missing), Nerrow (missing)"},
        {[] { t::gear::installAndScan({"koskar.zolx"}); }, "MISSING", "Needs gear packages: Nerrow (missing)"},
        {[] {
             t::gear::installAndScan({"koskar.zolx", "nerrow.zolx"});
         },
         "SR N/A", "No model for this sample rate"},
    };
    for (const auto& c : cases)
    {
        c.install();
        BlockFixture f;
        halvek::CabMixModule cab;
        cab.prepare(256, 48000.0);
        cab.releaseResources(); // installed cabinets let go of their models: none for the rate now
        ASSERT_EQ(cab.getLoadStatus(), (int) EffectModule::LoadStatus::NoModelForRate) << c.badge;
        f.slot.setModule(&cab);
        f.block.timerCallback();
        EXPECT_EQ(f.block.getBadgeText(), c.badge) << c.detail;
        EXPECT_EQ(f.block.getTrouble().detail, c.detail);
        f.slot.setModule(nullptr);
        f.block.timerCallback();
        EXPECT_EQ(f.block.getBadgeText(), "");
    }
    t::gear::clearInstalledPackages();
}

TEST(SlotBlock, TheBadgeLeavesTheNameIconAndButtonsClear)
{
    for (const auto size : {juce::Point<int>(129, 106), juce::Point<int>(115, 80), juce::Point<int>(200, 160)})
    {
        BlockFixture f;
        f.block.setBounds(0, 0, size.x, size.y);
        f.slot.setModule(&f.amp);
        f.amp.status = 1;
        f.block.timerCallback();
        ASSERT_EQ(f.block.getBadgeText(), "SR N/A");
        const auto badge = f.block.getBadgeBounds();
        const auto card = f.block.getLocalBounds().toFloat().withTrimmedLeft(14.0f).withTrimmedTop(14.0f);
        const juce::Rectangle<float> icon{card.getCentreX() - 18.0f, card.getY() + 12.0f, 36.0f, 36.0f};
        EXPECT_TRUE(f.block.getLocalBounds().toFloat().contains(badge)) << size.toString();
        EXPECT_FALSE(badge.intersects(f.block.getNameLabel().getBounds().toFloat())) << size.toString();
        EXPECT_FALSE(badge.intersects(icon)) << size.toString();
        EXPECT_FALSE(badge.intersects(f.block.getPowerButton().getBounds().toFloat())) << size.toString();
        EXPECT_FALSE(badge.intersects(f.block.getCloseButton().getBounds().toFloat())) << size.toString();
        // Drawn where it is said to be: its amber shows there.
        const auto image = t::snapshot(f.block);
        EXPECT_TRUE(t::anyPixelDiffers(image, badge.toNearestInt().reduced(2), juce::Colour(0xff242830), 40));
        // Over the badge the tooltip says why.
        EXPECT_EQ(f.block.getTrouble().detail, "No model for this sample rate");
    }
}

// A long file name of the user's gear is read whole on two lines, or cut with the whole name as
// the tooltip; it is never squeezed into three tiny lines.
TEST(SlotBlock, LongNamesStayReadableAndAreWholeInTheTooltip)
{
    struct Case
    {
        const char* name;
        bool whole;
    };
    const Case cases[] = {{"Plexi Crunch", true},
                          {"Ping-Pong Delay", true},
                          {"Marshall Plexi Bright Crunch", true},
                          {"Marshall 1987x Plexi Bright Channel Jumpered Dimed SM57 Cap Edge 2019", false}};
    for (const auto& c : cases)
    {
        BlockFixture f;
        StatusModule gear{fakeManifest("nam:long", c.name, "nam")};
        f.slot.setModule(&gear);
        f.block.timerCallback();
        auto& label = f.block.getNameLabel();
        EXPECT_EQ(label.showsWholeText(), c.whole) << c.name;
        EXPECT_GE(label.fitOneLine().font.getHeight(), label.smallestFont) << c.name;
        EXPECT_LE(label.maxLines, 2);
        EXPECT_EQ(f.block.getTooltip(), c.whole ? juce::String() : juce::String(c.name)) << c.name;
        f.slot.setModule(nullptr);
        f.block.timerCallback();
    }
}

// Whether `lines` (as drawn: no spaces, an ellipsis reads "...") show `name` broken only where it
// may break (at a space, after a dash or an underscore inside a word) and cut only inside a word
// that ends in an ellipsis. `lineCut` tells which lines were cut.
bool breaksOnlyBetweenWords(const juce::String& name, const juce::StringArray& lines, std::vector<bool>& lineCut)
{
    juce::String text;       // the name as drawn, without its spaces
    std::set<int> breaks{0}; // the places in `text` where a line may start
    for (int i = 0; i < name.length(); ++i)
    {
        if (name[i] == ' ')
        {
            breaks.insert(text.length());
            continue;
        }
        text << juce::String::charToString(name[i]);
        if ((name[i] == '_' || name[i] == '-') && i > 0 && name[i - 1] != ' ' &&
            juce::CharacterFunctions::isLetterOrDigit(name[i + 1]))
            breaks.insert(text.length());
    }
    breaks.insert(text.length());

    int at = 0;
    lineCut.clear();
    for (const auto& line : lines)
    {
        const bool cut = line.endsWith("...");
        const auto shown = cut ? line.dropLastCharacters(3) : line;
        if (breaks.count(at) == 0 || !text.substring(at).startsWith(shown))
            return false;
        // A cut line goes on at the end of the word it cut; a whole one must end where a word does.
        at = cut ? *breaks.upper_bound(at) : at + shown.length();
        if (breaks.count(at) == 0)
            return false;
        lineCut.push_back(cut);
    }
    return true;
}

// NAM file names join their words with underscores and dashes: the block breaks a long one there
// (or at a space), never inside a word; only a word too long for the line is cut, with an
// ellipsis, and the tooltip then shows the whole name.
TEST(SlotBlock, LongNamesBreakOnlyBetweenTheirWords)
{
    struct Case
    {
        const char* name;
        std::vector<bool> lineCut; // per line drawn: cut with an ellipsis
        bool whole;
    };
    const Case cases[] = {
        {"JCM800_2203_Lead_Channel_Gain7", {false, false}, true},
        {"Bassman-Tweed_Bright-Jumpered", {false, false}, true},
        {"Mesa Rectifier-Modern_Red_Channel", {false, false}, true},
        {"Supercalifragilisticexpialidocious Amp", {true, false}, false}, // a word wider than the card
        {"Twin_Reverb_Vibrato_Channel_Bright_Switch_On_SM57_Cap_Edge", {false, true}, false}, // three lines' worth
    };
    const juce::String alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
    for (const auto& c : cases)
    {
        BlockFixture f;
        StatusModule gear{fakeManifest("nam:long", c.name, "nam")};
        f.slot.setModule(&gear);
        f.block.timerCallback();
        const auto lines = t::drawnTextLines(f.block.getNameLabel(), alphabet);
        std::vector<bool> lineCut;
        EXPECT_TRUE(breaksOnlyBetweenWords(c.name, lines, lineCut)) << c.name << ": " << lines.joinIntoString("|");
        EXPECT_EQ(lineCut, c.lineCut) << c.name << ": " << lines.joinIntoString("|");
        EXPECT_EQ(f.block.getNameLabel().showsWholeText(), c.whole) << c.name;
        EXPECT_EQ(f.block.getTooltip(), c.whole ? juce::String() : juce::String(c.name)) << c.name;
        f.slot.setModule(nullptr);
    }
}

TEST(SlotBlock, ASelectedBlockIsOutlinedInItsCategoryColour)
{
    BlockFixture f;
    f.slot.setModule(&f.amp);
    f.block.timerCallback();
    EXPECT_TRUE(near(pixel(f.block, 14, 60), juce::Colour(0xff3a3f48))) << pixel(f.block, 14, 60).toString();
    const auto plainCard = pixel(f.block, 40, 60);

    f.block.setSelected(true);
    EXPECT_TRUE(near(pixel(f.block, 15, 60), juce::Colour(0xffa0662a))) << pixel(f.block, 15, 60).toString();
    EXPECT_GT(pixel(f.block, 40, 60).getBrightness(), plainCard.getBrightness());

    f.slot.setModule(nullptr);
    f.block.timerCallback();
    EXPECT_TRUE(near(pixel(f.block, 15, 60), juce::Colour(0xff555555))) << pixel(f.block, 15, 60).toString();
    // Nothing is drawn in the strip left of and above the card.
    EXPECT_EQ(pixel(f.block, 5, 60).getAlpha(), 0);
    EXPECT_EQ(pixel(f.block, 60, 5).getAlpha(), 0);
}

TEST(SlotBlock, PowerButtonAndEnableParameterFollowEachOther)
{
    BlockFixture f;
    f.slot.setModule(&f.amp);
    f.block.timerCallback();
    ASSERT_TRUE(f.block.isSwitchedOn());
    const float litIcon = iconBrightness(f.block);

    clickShown(f.block.getPowerButton());
    EXPECT_FALSE(f.block.isSwitchedOn());
    EXPECT_EQ(f.raw("slot3Enable"), 0.0f);
    EXPECT_NEAR(f.labelAlpha(), 0.5f, 0.01f);
    EXPECT_LT(iconBrightness(f.block), 0.7f * litIcon) << "the icon is dimmed";

    // The host switches it back on: the block follows at its next poll.
    auto* enable = f.layout.apvts.getParameter("slot3Enable");
    enable->setValueNotifyingHost(1.0f);
    EXPECT_FALSE(f.block.isSwitchedOn());
    f.block.timerCallback();
    EXPECT_TRUE(f.block.isSwitchedOn());
    EXPECT_NEAR(f.labelAlpha(), 1.0f, 0.01f);
}

TEST(SlotBlock, CloseRemovesThroughTheOwnerOrEmptiesTheSlot)
{
    BlockFixture f;
    auto* module = f.layout.apvts.getParameter("slot3Module");
    module->setValueNotifyingHost(module->convertTo0to1(12.0f));

    std::vector<int> removed;
    f.block.onRemove = [&](int slot) { removed.push_back(slot); };
    clickShown(f.block.getCloseButton());
    EXPECT_EQ(removed, std::vector<int>{3});
    EXPECT_EQ(f.raw("slot3Module"), 12.0f);

    f.block.onRemove = nullptr;
    clickShown(f.block.getCloseButton());
    EXPECT_EQ(f.raw("slot3Module"), 0.0f);
}

TEST(SlotBlock, ClicksSelectOnlyWhenTheyAreClicks)
{
    struct Case
    {
        const char* what;
        juce::Point<float> down, up;
        juce::ModifierKeys mods;
        bool selects;
    };
    const Case cases[] = {
        {"click in the card", {60, 60}, {60, 60}, t::leftButton, true},
        {"drag of 5 px", {60, 60}, {65, 60}, t::leftButton, true},
        {"drag of 6 px", {60, 60}, {66, 60}, t::leftButton, false},
        {"right click", {60, 60}, {60, 60}, t::rightButton, false},
        {"ctrl click", {60, 60}, {60, 60}, t::leftButton.withFlags(juce::ModifierKeys::ctrlModifier), false},
        {"click in the strip", {6, 60}, {6, 60}, t::leftButton, false},
    };
    for (const auto& c : cases)
    {
        BlockFixture f;
        if (c.down == c.up)
            t::click(f.block, c.down, c.mods);
        else
            t::drag(f.block, c.down, c.up, 3, c.mods);
        EXPECT_EQ(f.clicks.size(), c.selects ? 1u : 0u) << c.what;
    }

    BlockFixture f;
    t::doubleClick(f.block, {60, 60});
    EXPECT_EQ(f.doubleClicks, std::vector<SlotBlock*>{&f.block});
    f.block.mouseDoubleClick(t::makeMouseEvent(f.block, {5, 5}, t::leftButton, 2));
    EXPECT_EQ(f.doubleClicks.size(), 1u);
}

TEST(SlotBlock, ASkinPictureOfTheGearGivesTheNameAnOutline)
{
    BlockFixture f;
    f.slot.setModule(&f.amp);
    f.block.timerCallback();
    EXPECT_FALSE(f.block.getNameLabel().drawsShadow);

    auto& skins = halvek::SkinManager::getInstance();
    const auto previous = skins.getActiveSkinName();
    const auto name = skins.createSkin("Block Pictures");
    ASSERT_TRUE(name.isNotEmpty());
    skins.setActiveSkin(name);
    const auto folder = t::makeScratchFolder("blockskin");
    const auto file = t::writeSolidPicture(folder.getChildFile("amp.png"), juce::Colours::orange);
    ASSERT_TRUE(skins.importImageForTarget("test.amp.block", file));
    f.block.changeListenerCallback(&skins);
    EXPECT_TRUE(f.block.getNameLabel().drawsShadow);
    EXPECT_TRUE(near(pixel(f.block, 71, 40), juce::Colours::orange)) << "the picture fills the card";

    f.slot.setModule(&f.delay);
    f.block.timerCallback();
    EXPECT_FALSE(f.block.getNameLabel().drawsShadow);

    skins.deleteSkin(name);
    skins.setActiveSkin(previous);
}

TEST(SlotBlock, WhileGearLoadsTheBlockShowsWhatTheSlotStillRuns)
{
    t::ChainProcessor c(3);
    c.setPlain(slotModuleParamId(2), (float) t::ChainProcessor::indexOf("builtin.gate"));
    ASSERT_TRUE(c.settle());
    SlotBlock block(&c.p.slotChain.getSlot(2), 2, &c.p.apvts, slotEnableParamId(2));
    block.setBounds(0, 0, 129, 106);
    block.timerCallback();
    EXPECT_EQ(block.getNameLabel().getText(), "Noise Gate");

    // The loader is held busy: the parameter already names the delay, the slot still runs the gate.
    std::atomic<bool> hold{true};
    c.holdLoader(hold);
    for (const char* next : {"builtin.delay", "builtin.reverb.hall"})
    {
        c.setPlain(slotModuleParamId(2), (float) t::ChainProcessor::indexOf(next));
        block.timerCallback();
        EXPECT_EQ(block.getNameLabel().getText(), "Noise Gate") << next;
        EXPECT_EQ(block.getCategory(), 7);
    }

    hold = false;
    ASSERT_TRUE(c.settle());
    block.timerCallback();
    EXPECT_EQ(block.getNameLabel().getText(), "Hall Reverb");
    EXPECT_EQ(block.getCategory(), 4);

    c.setPlain(slotModuleParamId(2), 0.0f);
    ASSERT_TRUE(c.settle());
    block.timerCallback();
    EXPECT_EQ(block.getNameLabel().getText(), SlotBlock::emptyName);
    EXPECT_EQ(block.getCategory(), -1);
}
