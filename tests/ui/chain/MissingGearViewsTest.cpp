// A slot whose preset names gear this machine lacks runs nothing, yet it is not free: the flow block,
// the rack column and the detail panel show the gear under what the module index store knows of it,
// with a "MISSING" badge and the reason, until the gear is installed. Gear that runs without the
// packages it needs is marked alike in both chain views.

#include "core/ParameterIds.h"
#include "core/SlotChain.h"
#include "core/SorvaneAudioProcessor.h"
#include "modules/ModuleIndexRegistry.h"
#include "modules/fx/CabMixModule.h"
#include "support/GearPackages.h"
#include "support/GuiTestSupport.h"
#include "support/LayoutProcessor.h"
#include "support/ManifestModule.h"
#include "ui/chain/CategoryStyle.h"
#include "ui/chain/DetailPanel.h"
#include "ui/chain/SlotBlock.h"
#include "ui/chain/SlotParamColumn.h"

#include <gtest/gtest.h>

using halvek::DetailPanel;
using halvek::SlotBlock;
using halvek::SlotParamColumn;
namespace t = sorvane::test;

namespace
{
// Slot 3 of a chain, seen by the three views at once.
struct Views
{
    Views()
    {
        block.setBounds(0, 0, 129, 106);
        column.setBounds(0, 0, 153, 534);
        panel.setSize(1066, 200);
    }
    ~Views()
    {
        panel.showSlot(nullptr);
        slot.setModule(nullptr);
    }

    void setModuleIndex(int index)
    {
        auto* parameter = layout.apvts.getParameter(slotModuleParamId(3));
        parameter->setValueNotifyingHost(parameter->convertTo0to1((float) index));
    }

    // Each view's next poll.
    void tick()
    {
        block.timerCallback();
        column.timerCallback();
        panel.timerCallback();
    }

    t::LayoutProcessor layout;
    Slot slot;
    SlotBlock block{&slot, 3, &layout.apvts, slotEnableParamId(3)};
    SlotParamColumn column{&slot, 3, &layout.apvts};
    DetailPanel panel{&layout.apvts};
};

// Marks gear as installed once, so the store remembers its name and category, then as gone.
int indexOfGearOnceInstalled(const juce::String& id, const juce::String& name, const juce::String& type)
{
    auto& store = ModuleIndexRegistry::getInstance();
    std::vector<ModuleIndexRegistry::InstalledModule> installed;
    for (const auto& e : store.presentModules())
        installed.push_back({e.id, e.name, e.typeName});
    installed.push_back({id, name, type});
    store.sync(installed);
    installed.pop_back();
    store.sync(installed);
    return store.indexForId(id);
}
} // namespace

TEST(MissingGear, EveryViewNamesItWithABadgeAndTheDetailPanelSaysWhatIsMissing)
{
    refreshModuleIndex(); // the store knows what is installed, as after a processor's start
    auto& store = ModuleIndexRegistry::getInstance();
    struct Case
    {
        const char* what;
        int index;
        const char* name;
        int category;
        const char* detail;
        // What a host lists for the slot's Module value: the window's name, as the store gives it.
        const char* hostText;
    };
    const Case cases[] = {
        {"a factory preset's package, never installed here", store.reserveIndex("318b613417fdccc7"), "318b613417fdccc7",
         -1,
         "Needs a gear package that is not installed; its name is not known on this machine (id "
         "318b613417fdccc7)",
         "318b613417fdccc7 (missing)"},
        {"a cabinet package of the built-in blend, never installed here",
         store.reserveIndex(halvek::CabMixModule::nerrowId), "Nerrow", 3, "Needs gear package: Nerrow (missing)",
         "Nerrow (missing)"},
        {"the blend's other cabinet package, never installed here", store.reserveIndex(halvek::CabMixModule::koskarId),
         "Koskar", 3, "Needs gear package: Koskar (missing)", "Koskar (missing)"},
        {"a package installed once and removed since", indexOfGearOnceInstalled("test.gone.amp", "Gone Amp", "amp"),
         "Gone Amp", 1, "Needs gear package: Gone Amp (missing)", "Gone Amp (missing)"},
        {"a NAM capture moved away", store.reserveIndex("nam:Plexi_Lead-Bright"), "Plexi_Lead-Bright", 9,
         "Needs the NAM capture \"Plexi_Lead-Bright\", which is not in the NAM folder", "Plexi_Lead-Bright (missing)"},
        {"an impulse response moved away", store.reserveIndex("ir:Greenback 4x12"), "Greenback 4x12", 10,
         "Needs the impulse response \"Greenback 4x12\", which is not in the IR folder", "Greenback 4x12 (missing)"},
        {"an index this machine never handed out", 127, "Unknown gear", -1,
         "Needs gear that is not installed and not known on this machine (gear index 127)", "---"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.index > 0 && ModuleIndexRegistry::fitsSlotParameter(c.index));
        ASSERT_FALSE(store.isPresent(c.index));
        Views v;
        v.setModuleIndex(c.index);
        v.tick();
        v.panel.showSlot(&v.block);

        EXPECT_EQ(v.layout.apvts.getParameter(slotModuleParamId(3))->getCurrentValueAsText(), c.hostText);
        EXPECT_EQ(v.block.getNameLabel().getText(), c.name);
        EXPECT_EQ(v.block.getBadgeText(), "MISSING");
        EXPECT_EQ(v.block.getTrouble().detail, c.detail);
        EXPECT_EQ(v.block.getCategory(), c.category);

        EXPECT_EQ(v.column.getNameLabel().getText(), c.name);
        EXPECT_EQ(v.column.getCategoryLabel().getText(), SlotParamColumn::categoryText(c.category));
        EXPECT_EQ(v.column.getTrouble().badge, "MISSING");
        EXPECT_EQ(v.column.getTrouble().detail, c.detail);
        EXPECT_EQ(v.column.getNumControls(), 0);
        // The badge is drawn where it is said to be, clear of the name and the corner buttons.
        const auto badge = v.column.getBadgeBounds();
        EXPECT_TRUE(
            t::anyPixelDiffers(t::snapshot(v.column), badge.toNearestInt().reduced(3), juce::Colour(0xff242830), 40));
        EXPECT_FALSE(badge.intersects(v.column.getNameLabel().getBounds().toFloat()));
        EXPECT_FALSE(badge.intersects(v.column.getPowerButton().getBounds().toFloat()));
        EXPECT_FALSE(badge.intersects(v.column.getCloseButton().getBounds().toFloat()));

        EXPECT_EQ(v.panel.getHeaderLabel().getText(), juce::String("Slot 4 - ") + c.name);
        EXPECT_EQ(v.panel.getDescriptionLabel().getText(), c.detail);
        EXPECT_EQ(v.panel.getCategoryLabel().isVisible(), c.category >= 0);
        EXPECT_EQ(v.panel.getHintLabel().getText(), DetailPanel::notInstalledHint);
        EXPECT_FALSE(v.panel.getParameterPanel().isVisible());
    }
    EXPECT_TRUE(t::missingGlyphs("MISSING Unknown gear").isEmpty());
}

// Installed gear that is still loading leaves its slot empty for a moment: that is not missing.
// Gear that arrives, and a slot set to none, clear the badge at the views' next poll.
TEST(MissingGear, TheBadgeFollowsWhatTheSlotNamesAndRuns)
{
    refreshModuleIndex();
    auto& store = ModuleIndexRegistry::getInstance();
    const int missing = store.reserveIndex("test.never.installed");
    const int delay = store.indexForId("builtin.delay");
    ASSERT_TRUE(store.isPresent(delay));
    t::ManifestModule running{t::fakeManifest("test.never.installed", "Arrived Amp", "amp")};

    Views v;
    v.panel.showSlot(&v.block);
    struct Step
    {
        const char* what;
        int index;
        EffectModule* module;
        const char* name;
        const char* badge;
    };
    const Step steps[] = {
        {"missing", missing, nullptr, "test.never.installed", "MISSING"},
        {"installed gear still loading", delay, nullptr, "Empty", ""},
        {"missing again", missing, nullptr, "test.never.installed", "MISSING"},
        {"the gear arrived and runs", missing, &running, "Arrived Amp", ""},
        {"none", 0, nullptr, "Empty", ""},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.what);
        v.setModuleIndex(s.index);
        v.slot.setModule(s.module);
        v.tick();
        EXPECT_EQ(v.block.getNameLabel().getText(), s.name);
        EXPECT_EQ(v.block.getBadgeText(), s.badge);
        EXPECT_EQ(v.column.getNameLabel().getText(), s.name);
        EXPECT_EQ(v.column.getTrouble().badge, s.badge);
        const auto header =
            juce::String("Slot 4") + (juce::String(s.name) == "Empty" ? "" : " - " + juce::String(s.name));
        EXPECT_EQ(v.panel.getHeaderLabel().getText(), header);
        EXPECT_EQ(v.panel.getDescriptionLabel().getText().startsWith("Needs"), juce::String(s.badge).isNotEmpty());
    }
}

// Gear that runs but cannot play gets the same mark in the rack column as in the flow block: the
// cabinet blend without its cabinet packages, and gear without a model for the rate.
TEST(MissingGear, TheRackColumnMarksGearThatCannotRunAsTheFlowBlockDoes)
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
        SCOPED_TRACE(c.detail);
        c.install();
        Views v;
        halvek::CabMixModule cab;
        cab.prepare(256, 48000.0);
        cab.releaseResources(); // installed cabinets let go of their models: none for the rate now
        v.slot.setModule(&cab);
        v.tick();
        EXPECT_EQ(v.column.getNameLabel().getText(), cab.getName());
        EXPECT_EQ(v.column.getTrouble().badge, c.badge);
        EXPECT_EQ(v.column.getTrouble().detail, c.detail);
        EXPECT_EQ(v.column.getTrouble(), v.block.getTrouble());
        v.slot.setModule(nullptr);
        v.tick();
        EXPECT_TRUE(v.column.getTrouble().isEmpty());
    }
    t::gear::clearInstalledPackages();
}
