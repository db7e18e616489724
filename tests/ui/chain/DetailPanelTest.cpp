#include "ui/chain/DetailPanel.h"

#include "core/SlotChain.h"
#include "modules/fx/CabMixModule.h"
#include "storage/SkinManager.h"
#include "support/GearPackages.h"
#include "support/GearSlots.h"
#include "support/GuiTestSupport.h"
#include "support/LayoutProcessor.h"
#include "support/ManifestModule.h"
#include "ui/chain/CategoryStyle.h"
#include "ui/chain/SlotBlock.h"
#include "ui/shell/GainReductionMeter.h"

#include <gtest/gtest.h>

using halvek::DetailPanel;
using halvek::SlotBlock;
using sorvane::test::fakeManifest;
using sorvane::test::fakeParameter;
using sorvane::test::ManifestModule;
namespace t = sorvane::test;

namespace
{
// A detail panel at the flow view's size over three slots: 0 empty, 1 gear without a manifest's
// parameters (a manifest all the same), 2 an amp with two knobs.
struct DetailRig
{
    DetailRig()
    {
        amp.manifest.description = "A test amp with two knobs.";
        amp.manifest.model_parameters.add(fakeParameter("gain", "knob"));
        amp.manifest.model_parameters.add(fakeParameter("tone", "knob"));
        chain.getSlot(1).setModule(&plain);
        chain.getSlot(2).setModule(&amp);
        for (int i = 0; i < 3; ++i)
            blocks.push_back(std::make_unique<SlotBlock>(&chain.getSlot(i), i, &host.apvts, slotEnableParamId(i)));
        panel.setSize(1066, 200);
        panel.onSelectorClosed = [this] { ++selectorClosed; };
        panel.onModuleChosen = [this](int slot, int index) { chosen.emplace_back(slot, index); };
    }
    ~DetailRig()
    {
        panel.showSlot(nullptr);
        for (int i = 0; i < 3; ++i)
            chain.getSlot(i).setModule(nullptr);
    }

    SlotBlock* block(int i) { return blocks[(size_t) i].get(); }

    t::LayoutProcessor host;
    SlotChain chain;
    ManifestModule plain{fakeManifest("gear.plain", "Plain Box", "booster")};
    ManifestModule amp{fakeManifest("gear.amp", "Test Amp", "amp")};
    std::vector<std::unique_ptr<SlotBlock>> blocks;
    DetailPanel panel{&host.apvts};
    int selectorClosed = 0;
    std::vector<std::pair<int, int>> chosen;
};

std::vector<ModuleInfo> gearList()
{
    return {{"b", "Boost", 0, {}}, {"gear.amp", "Test Amp", 1, {}}, {"c", "Cab", 3, {}}, {"n", "Capture", 9, {}}};
}
} // namespace

TEST(DetailPanel, ShowsTheSlotsHeaderCategoryAndControlsOrAHint)
{
    DetailRig rig;
    auto& panel = rig.panel;
    EXPECT_TRUE(panel.getHintLabel().isVisible());
    EXPECT_EQ(panel.getHintLabel().getText(), "Select a slot to edit parameters");
    EXPECT_FALSE(panel.getParameterPanel().isVisible());

    struct Case
    {
        int block;
        const char* header;
        const char* category; // nullptr: hidden
        juce::uint32 colour;
        bool controls;
        const char* description;
    };
    const Case cases[] = {
        {2, "Slot 3 - Test Amp", "Amp", 0xffa0662a, true, "A test amp with two knobs."},
        {0, "Slot 1", nullptr, 0, false, ""},
        {1, "Slot 2 - Plain Box", "Booster", 0xff5e7a94, true, ""},
    };
    for (const auto& c : cases)
    {
        panel.showSlot(rig.block(c.block));
        EXPECT_EQ(panel.getShownBlock(), rig.block(c.block));
        EXPECT_EQ(panel.getHeaderLabel().getText(), c.header);
        EXPECT_EQ(panel.getCategoryLabel().isVisible(), c.category != nullptr) << c.header;
        if (c.category != nullptr)
        {
            EXPECT_EQ(panel.getCategoryLabel().getText(), c.category);
            EXPECT_EQ(panel.getCategoryLabel().findColour(juce::Label::textColourId).getARGB(), c.colour);
        }
        EXPECT_EQ(panel.getParameterPanel().isVisible(), c.controls) << c.header;
        EXPECT_EQ(panel.getHintLabel().isVisible(), !c.controls) << c.header;
        if (!c.controls)
            EXPECT_EQ(panel.getHintLabel().getText(), "No parameters");
        EXPECT_EQ(panel.getDescriptionLabel().getText(), c.description) << c.header;
    }

    // The amp's controls bind to its slot; showing the shown block again keeps them.
    panel.showSlot(rig.block(2));
    ASSERT_EQ(panel.getParameterPanel().getControls().size(), 2u);
    const auto* knob = panel.getParameterPanel().getControls()[0].control.get();
    EXPECT_EQ(panel.getParameterPanel().getControls()[1].hostId, "slot2_k1");
    panel.showSlot(rig.block(2));
    EXPECT_EQ(panel.getParameterPanel().getControls()[0].control.get(), knob);
    EXPECT_EQ(panel.getParameterSteps().size(), 2u);

    // Nothing shown: empty texts, the hint keeps what it last said.
    panel.showSlot(rig.block(0));
    panel.showSlot(nullptr);
    EXPECT_EQ(panel.getHeaderLabel().getText(), "");
    EXPECT_EQ(panel.getDescriptionLabel().getText(), "");
    EXPECT_FALSE(panel.getCategoryLabel().isVisible());
    EXPECT_TRUE(panel.getHintLabel().isVisible());
    EXPECT_EQ(panel.getHintLabel().getText(), "No parameters");
    EXPECT_FALSE(panel.getParameterPanel().hasModule());
    EXPECT_TRUE(panel.getParameterSteps().empty());

    // Unknown categories read as such.
    ManifestModule odd(fakeManifest("gear.odd", "Odd", "theremin"));
    rig.chain.getSlot(0).setModule(&odd);
    panel.showSlot(rig.block(0));
    EXPECT_EQ(panel.getCategoryLabel().getText(), "Unknown");
    EXPECT_EQ(panel.getCategoryLabel().findColour(juce::Label::textColourId).getARGB(), 0xff555555u);
    panel.showSlot(nullptr);
    rig.chain.getSlot(0).setModule(nullptr);

    for (const auto* text : {DetailPanel::selectSlotHint, DetailPanel::noParametersHint})
        EXPECT_EQ(t::missingGlyphs(text), "") << text;
}

TEST(DetailPanel, HeaderAndDescriptionShareOneLine)
{
    DetailRig rig;
    auto& panel = rig.panel;
    panel.showSlot(rig.block(2));
    const auto& header = panel.getHeaderLabel();
    const int textWidth = (int) std::ceil(header.getFont().getStringWidthFloat(header.getText()));
    EXPECT_EQ(header.getBounds(), juce::Rectangle<int>(10, 10, textWidth + 12, 34));
    EXPECT_EQ(panel.getDescriptionLabel().getBounds(),
              juce::Rectangle<int>(10 + textWidth + 20, 10, 1046 - textWidth - 20, 34));
    EXPECT_EQ(panel.getCategoryLabel().getBounds(), juce::Rectangle<int>(10, 44, 1046, 18));
    EXPECT_EQ(panel.getParameterPanel().getBounds(), juce::Rectangle<int>(10, 10, 1046, 180));

    // A narrow panel cuts the header to W' - 60, leaving 52 px after the gap for the description.
    panel.setSize(200, 200);
    EXPECT_EQ(header.getBounds(), juce::Rectangle<int>(10, 10, 120, 34));
    EXPECT_EQ(panel.getDescriptionLabel().getBounds(), juce::Rectangle<int>(138, 10, 52, 34));

    panel.showSlot(rig.block(0));
    EXPECT_EQ(panel.getHintLabel().getBounds(), juce::Rectangle<int>(10, 10, 180, 180));
}

// Gear that cannot run says why on the description line, in the block badge's amber, and the line
// goes back to the description once the gear runs again.
TEST(DetailPanel, TheDescriptionLineSaysWhyTheGearCannotRun)
{
    t::gear::clearInstalledPackages();
    DetailRig rig;
    auto& panel = rig.panel;
    auto& description = panel.getDescriptionLabel();
    halvek::CabMixModule cab;
    cab.prepare(256, 48000.0); // its cabinet packages are not installed
    rig.chain.getSlot(1).setModule(&cab);
    rig.block(1)->timerCallback();
    panel.showSlot(rig.block(1));
    EXPECT_EQ(description.getText(), "Needs gear packages: Koskar (missing), Nerrow (missing)");
    EXPECT_EQ(description.findColour(juce::Label::textColourId), juce::Colour(0xffd99a2b));

    panel.showSlot(rig.block(2));
    EXPECT_EQ(description.getText(), "A test amp with two knobs.");
    EXPECT_NE(description.findColour(juce::Label::textColourId), juce::Colour(0xffd99a2b));

    // The amp loses its model for the rate while shown: the line follows on the next ticks.
    struct RateModule : ManifestModule
    {
        using ManifestModule::ManifestModule;
        int getLoadStatus() const override { return status; }
        int status = 0;
    } amp{fakeManifest("gear.amp.rate", "Rate Amp", "amp")};
    amp.manifest.description = "Runs again.";
    rig.chain.getSlot(2).setModule(&amp);
    rig.block(2)->timerCallback();
    panel.timerCallback();
    EXPECT_EQ(description.getText(), "Runs again.");
    amp.status = 1;
    rig.block(2)->timerCallback();
    panel.timerCallback();
    EXPECT_EQ(description.getText(), "No model for this sample rate");
    amp.status = 0;
    rig.block(2)->timerCallback();
    panel.timerCallback();
    EXPECT_EQ(description.getText(), "Runs again.");
    rig.chain.getSlot(1).setModule(nullptr);
    rig.chain.getSlot(2).setModule(&rig.amp);
}

// Gear with more controls than the row holds at full size: every control stays on the panel, and
// none runs under the category written at the top left.
TEST(DetailPanel, CrowdedGearKeepsEveryControlInViewAndClearOfTheCategory)
{
    t::LayoutProcessor host;
    SlotChain chain;
    ManifestModule crowded{fakeManifest("gear.crowded", "Crowded", "modulation")};
    for (const auto& p : {fakeParameter("a", "knob"), fakeParameter("b", "knob"), fakeParameter("c", "knob"),
                          fakeParameter("d", "knob"), fakeParameter("e", "knob"),
                          fakeParameter("ch", "button", 0.0f, 3), fakeParameter("voice", "button", 0.0f, 3),
                          fakeParameter("s", "switch", 0.0f, 2), fakeParameter("t", "switch", 0.0f, 2)})
        crowded.manifest.model_parameters.add(p);
    for (const auto& p : {fakeParameter("input_gain", "knob"), fakeParameter("output_gain", "knob")})
        crowded.manifest.logic_parameters.add(p);
    chain.getSlot(0).setModule(&crowded);
    SlotBlock block(&chain.getSlot(0), 0, &host.apvts, slotEnableParamId(0));
    DetailPanel panel(&host.apvts);
    panel.setSize(1066, 200);
    panel.showSlot(&block);

    const auto& category = panel.getCategoryLabel();
    ASSERT_TRUE(category.isVisible());
    const auto categoryText =
        category.getBounds().withWidth((int) std::ceil(category.getFont().getStringWidthFloat(category.getText())));
    const auto& controls = panel.getParameterPanel().getControls();
    ASSERT_EQ(controls.size(), 11u);
    for (size_t i = 0; i < controls.size(); ++i)
    {
        const auto bounds = panel.getLocalArea(controls[i].control.get(), controls[i].control->getLocalBounds());
        EXPECT_TRUE(panel.getLocalBounds().contains(bounds)) << i << " " << bounds.toString();
        EXPECT_FALSE(bounds.intersects(categoryText)) << i << " " << bounds.toString();
    }

    panel.showSlot(nullptr);
    chain.getSlot(0).setModule(nullptr);
}

TEST(DetailPanel, TheSelectorTakesThePanelUntilClosedAndReportsTheSlot)
{
    ManifestModule swapped{fakeManifest("gear.swapped", "Swapped Box", "booster")}; // outlives the rig
    DetailRig rig;
    auto& panel = rig.panel;
    panel.setSize(1066, 330);
    panel.showSlot(rig.block(0));

    // Opened for the amp's slot: its tab and tile, the whole panel, no nudges.
    panel.showModuleSelector(rig.block(2), gearList(), 1);
    auto& selector = panel.getSelector();
    EXPECT_TRUE(panel.isSelectorOpen());
    EXPECT_TRUE(selector.isVisible());
    EXPECT_EQ(selector.getBounds(), panel.getLocalBounds());
    EXPECT_FALSE(panel.getHeaderLabel().isVisible());
    EXPECT_FALSE(panel.getParameterPanel().isVisible());
    EXPECT_EQ(selector.getShownCategory(), 1);
    EXPECT_TRUE(panel.getParameterSteps().empty());

    ASSERT_EQ(selector.getTiles().size(), 1u);
    t::click(*selector.getTiles()[0], {5.0f, 5.0f});
    EXPECT_EQ(rig.chosen, (std::vector<std::pair<int, int>>{{2, 1}}));

    // Closing returns to the slot it was opened for.
    panel.closeModuleSelector();
    EXPECT_EQ(rig.selectorClosed, 1);
    EXPECT_FALSE(selector.isVisible());
    EXPECT_EQ(panel.getShownBlock(), rig.block(2));
    EXPECT_EQ(panel.getHeaderLabel().getText(), "Slot 3 - Test Amp");
    EXPECT_TRUE(panel.getParameterPanel().isVisible());
    panel.closeModuleSelector();
    EXPECT_EQ(rig.selectorClosed, 1);

    // Esc closes it; showing another slot closes it too, then shows that slot.
    panel.showModuleSelector(rig.block(1), gearList(), -1);
    EXPECT_EQ(selector.getShownCategory(), 0); // the plain box is a booster
    EXPECT_TRUE(t::pressKey(selector, t::key(juce::KeyPress::escapeKey)));
    EXPECT_EQ(rig.selectorClosed, 2);
    EXPECT_EQ(panel.getHeaderLabel().getText(), "Slot 2 - Plain Box");

    panel.showModuleSelector(rig.block(0), gearList(), -1);
    panel.showSlot(rig.block(2));
    EXPECT_EQ(rig.selectorClosed, 3);
    EXPECT_FALSE(panel.isSelectorOpen());
    EXPECT_EQ(panel.getShownBlock(), rig.block(2));

    // An import refills only an open selector.
    panel.refreshModuleSelector(gearList(), 9, 3);
    EXPECT_FALSE(panel.isSelectorOpen());
    panel.showModuleSelector(rig.block(0), gearList(), -1);
    panel.refreshModuleSelector(gearList(), 9, 3);
    EXPECT_EQ(selector.getShownCategory(), 9);
    ASSERT_EQ(selector.getTiles().size(), 1u);
    EXPECT_TRUE(selector.getTiles()[0]->isCurrent);

    // The add button reaches the editor with the shown category.
    std::vector<Category> adds;
    panel.onAddUserModule = [&](Category c) { adds.push_back(c); };
    t::click(selector.getAddButton(), {10.0f, 10.0f});
    EXPECT_EQ(adds, std::vector<Category>{Category::Nam});

    // A swap reported for another slot leaves the selector, and so does a report for its slot whose
    // gear stayed as it was (the emptied slot a "+" made, reported after the selector opened); a
    // swap in its slot closes it.
    panel.refreshSlot(2);
    EXPECT_TRUE(panel.isSelectorOpen());
    panel.refreshSlot(0);
    EXPECT_TRUE(panel.isSelectorOpen());
    rig.chain.getSlot(0).setModule(&swapped);
    panel.refreshSlot(0);
    EXPECT_FALSE(panel.isSelectorOpen());
    EXPECT_EQ(rig.selectorClosed, 4);
    EXPECT_EQ(panel.getHeaderLabel().getText(), "Slot 1 - Swapped Box");
}

// The panel's own painting (its children left out): the skin's glass dims the background and adds
// the highlight; with the selector open neither the top line, the highlight nor the skin's
// controls picture is drawn.
TEST(DetailPanel, GlassDimsTheBackgroundAndTheSelectorHidesTheDecoration)
{
    DetailRig rig;
    auto& panel = rig.panel;
    panel.showSlot(rig.block(2));
    const auto paintOwn = [&]
    {
        juce::Image image(juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
        juce::Graphics g(image);
        panel.paint(g);
        return image;
    };

    auto& skins = halvek::SkinManager::getInstance();
    const auto previous = skins.getActiveSkinName();
    const auto name = skins.createSkin("Detail Glass");
    ASSERT_TRUE(name.isNotEmpty());
    skins.setActiveSkin(name);

    struct Case
    {
        float glass;
        int backgroundAlpha; // low in the panel, below the highlight
        bool highlight;      // the top band is lighter than the bottom
    };
    const Case cases[] = {{0.0f, 255, false}, {0.01f, 253, false}, {1.0f, 77, true}};
    for (const auto& c : cases)
    {
        skins.setGlassAmount(c.glass);
        const auto image = paintOwn();
        const auto low = image.getPixelAt(5, 150), high = image.getPixelAt(5, 20);
        EXPECT_NEAR(low.getAlpha(), c.backgroundAlpha, 2) << c.glass;
        EXPECT_EQ(high.getARGB() != low.getARGB(), c.highlight) << c.glass;
        EXPECT_GE(image.getPixelAt(500, 0).getRed(), 0x50) << "the grey top line, " << c.glass;
    }

    // A controls picture shows through the background, until the selector takes the panel.
    const auto folder = t::makeScratchFolder("detailskin");
    const auto file = t::writeSolidPicture(folder.getChildFile("controls.png"), juce::Colours::orange);
    ASSERT_TRUE(skins.importImageForTarget("controls", file));
    skins.setGlassAmount(1.0f);
    EXPECT_GT(paintOwn().getPixelAt(5, 150).getRed(), 0x60) << "the orange picture under the panel";

    panel.showModuleSelector(rig.block(2), gearList(), 1);
    const auto open = paintOwn();
    const auto low = open.getPixelAt(5, 150);
    EXPECT_LT(low.getRed(), 0x40);
    EXPECT_EQ(open.getPixelAt(5, 20).getARGB(), low.getARGB());
    EXPECT_EQ(open.getPixelAt(500, 0).getARGB(), low.getARGB());

    skins.deleteSkin(name);
    skins.setActiveSkin(previous);
}

// The processor swaps gear in a slot and later deletes what it retired. The panel follows the
// slot's gear on its own ticks, and never reaches gear that has left the slot.
TEST(DetailPanel, FollowsTheSlotsGearAndSurvivesItsBlock)
{
    DetailRig rig;
    auto& panel = rig.panel;
    panel.showSlot(rig.block(2));
    ASSERT_EQ(panel.getParameterPanel().getControls().size(), 2u);

    {
        ManifestModule other(fakeManifest("gear.other", "Other Amp", "amp"));
        other.manifest.model_parameters.add(fakeParameter("drive", "knob"));
        rig.chain.getSlot(2).setModule(&other);
        t::tick(panel);
        EXPECT_EQ(panel.getHeaderLabel().getText(), "Slot 3 - Other Amp");
        ASSERT_EQ(panel.getParameterPanel().getControls().size(), 1u);
        EXPECT_EQ(panel.getParameterPanel().getControls()[0].parameterId, "drive");
        rig.chain.getSlot(2).setModule(nullptr);
    } // the gear is gone; the panel's next tick must not touch it
    t::tick(panel);
    EXPECT_EQ(panel.getHeaderLabel().getText(), "Slot 3");
    EXPECT_EQ(panel.getHintLabel().getText(), "No parameters");

    // The block itself goes away (its chain position was removed).
    rig.blocks[2].reset();
    t::tick(panel);
    EXPECT_EQ(panel.getShownBlock(), nullptr);
    EXPECT_EQ(panel.getHeaderLabel().getText(), "");
    EXPECT_TRUE(panel.getHintLabel().isVisible());
    rig.blocks[2] = std::make_unique<SlotBlock>(&rig.chain.getSlot(2), 2, &rig.host.apvts, slotEnableParamId(2));
}

// The same under the real processor: gear swaps, load-mode changes that retire the cache, and the
// panel, its block and its meter polling throughout, with the editor's refreshSlot never coming.
// Under AddressSanitizer a view that kept a module pointer across ticks reads freed memory here.
TEST(DetailPanel, PollingThroughSwapsThatRetireGear)
{
    namespace gear = sorvane::test::gear;
    gear::clearInstalledPackages();
    gear::installSystem({"rinsk.zolx", "booster.zolx"});
    {
        t::ReadyProcessor r;
        auto& p = r.p;
        refreshModuleIndex();
        ASSERT_TRUE(t::putGear(p, 0, "test.rinsk")) << p.getSlotLoadError(0);

        SlotBlock block(&p.slotChain.getSlot(0), 0, &p.apvts, slotEnableParamId(0));
        DetailPanel panel(&p.apvts);
        panel.setEqStores(&p.eqStores);
        panel.setSize(1066, 200);
        panel.showSlot(&block);

        const auto tickAll = [&]
        {
            t::tick(panel);
            t::tick(block);
            t::tick(panel.getParameterPanel());
            for (const auto& c : panel.getParameterPanel().getControls())
                if (auto* meter = dynamic_cast<halvek::GainReductionMeter*>(c.control.get()))
                    t::tick(*meter);
        };

        const juce::StringArray cycle{"builtin.chorus", "", "test.rinsk", "builtin.eq", "test.booster", "test.rinsk"};
        t::swapGearWhilePolling(p, 0, cycle, 2, tickAll,
                                [&](const juce::String& id)
                                {
                                    EXPECT_EQ(panel.getParameterPanel().getModuleId(), id);
                                    const auto* m = p.slotChain.getSlot(0).getActiveModule();
                                    EXPECT_EQ(panel.getHeaderLabel().getText(),
                                              m != nullptr ? "Slot 1 - " + m->getName() : juce::String("Slot 1"));
                                    EXPECT_EQ(panel.getParameterPanel().getCurveEditor() != nullptr,
                                              id == "builtin.eq");
                                });
        panel.showSlot(nullptr);
    }
    gear::clearInstalledPackages();
}
