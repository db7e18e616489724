// The window's wiring between the chain views, the detail panel with its gear selector and the
// processor, on a processor whose engine runs: one selection for every view, gear chosen through
// the selector, refused gear, imported files, and gear swapped under an open window.

#include "modules/ModuleIndexRegistry.h"
#include "storage/AppSettings.h"
#include "storage/UiPrefs.h"
#include "support/GuiTestSupport.h"
#include "ui/chain/ChainTestSupport.h"
#include "ui/chain/DetailPanel.h"
#include "ui/chain/GearChoice.h"
#include "ui/chain/RackView.h"
#include "ui/chain/SignalFlowView.h"
#include "ui/shell/SorvaneAudioProcessorEditor.h"
#include "ui/shell/SorvaneModal.h"

#include <gtest/gtest.h>

namespace t = sorvane::test;
using Editor = SorvaneAudioProcessorEditor;

namespace
{
class EditorChainWiring : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedAck = UiPrefs::instance().eulaAckVersion.load();
        UiPrefs::instance().eulaAckVersion = 1;
        AppSettings::instance().setViewMode(Editor::Flow);
        AppSettings::instance().setUiZoom(1.0);
        editor = std::make_unique<Editor>(c.p);
        t::runPostedMessages();
    }

    void TearDown() override
    {
        editor.reset();
        t::runPostedMessages();
        UiPrefs::instance().eulaAckVersion = savedAck;
    }

    // The window's polls (the views' count poll, the blocks and the detail panel) run once.
    void tickViews()
    {
        c.p.handleAutomatedChanges();
        editor->getFlowView().applyPendingCountChange();
        editor->getRackView().applyPendingCountChange();
        for (int i = 0; i < editor->getFlowView().getNumBlocks(); ++i)
            t::tick(*editor->getFlowView().getBlock(i));
        t::tick(editor->getDetailPanel());
        t::tick(*editor);
    }

    static int listIndexOf(const juce::String& id)
    {
        return halvek::gearListIndexOf(halvek::buildOrderedGearList(), id);
    }

    std::vector<halvek::SorvaneModal*> openCards()
    {
        std::vector<halvek::SorvaneModal*> cards;
        for (auto* child : editor->getZoomLayer().getChildren())
            if (auto* card = dynamic_cast<halvek::SorvaneModal*>(child); card != nullptr && !card->isFinished())
                cards.push_back(card);
        return cards;
    }

    t::ChainProcessor c{4};
    int savedAck = 0;
    std::unique_ptr<Editor> editor;
};
} // namespace

TEST_F(EditorChainWiring, OneSelectionServesTheFlowViewRackDetailPanelAndProcessor)
{
    auto& flow = editor->getFlowView();
    auto& rack = editor->getRackView();
    auto& detail = editor->getDetailPanel();

    flow.selectSlot(2);
    EXPECT_EQ(c.p.selectedSlot, 2);
    EXPECT_EQ(rack.getSelectedColumn(), 2);
    ASSERT_NE(detail.getShownBlock(), nullptr);
    EXPECT_EQ(detail.getShownBlock()->getSlotIndex(), 2);

    rack.onSelect(1);
    EXPECT_EQ(c.p.selectedSlot, 1);
    EXPECT_EQ(flow.getSelectedBlock(), flow.getBlock(1));
    EXPECT_EQ(detail.getShownBlock(), flow.getBlock(1));

    // Switching to the rack keeps the selection on its column.
    editor->setViewMode(Editor::Rack, false);
    EXPECT_EQ(rack.getSelectedColumn(), 1);
    EXPECT_EQ(rack.getNumColumns(), 4);

    flow.selectSlot(-1);
    EXPECT_EQ(c.p.selectedSlot, -1);
    EXPECT_EQ(rack.getSelectedColumn(), -1);
    EXPECT_EQ(detail.getShownBlock(), nullptr);
}

TEST_F(EditorChainWiring, ChosenTilePutsItsGearInTheSlotAndClosesTheSelector)
{
    c.setPlain(slotModuleParamId(1), (float) c.indexOf("builtin.chorus"));
    ASSERT_TRUE(c.settle());
    tickViews();

    editor->openModuleSelector(1);
    auto& detail = editor->getDetailPanel();
    ASSERT_TRUE(editor->isDetailExpanded());
    ASSERT_TRUE(detail.isSelectorOpen());
    EXPECT_EQ(detail.getSelector().getCurrentIndex(), listIndexOf("builtin.chorus")) << "the slot's gear is marked";
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations(true);
    EXPECT_EQ(detail.getBounds(), juce::Rectangle<int>(0, 270, 1066, 330));

    // Opening it for another slot while open only changes its content.
    editor->openModuleSelector(2);
    EXPECT_EQ(detail.getSelector().getCurrentIndex(), -1) << "slot 2 is empty";
    EXPECT_EQ(detail.getBounds(), juce::Rectangle<int>(0, 270, 1066, 330));

    detail.onModuleChosen(2, listIndexOf("builtin.delay"));
    EXPECT_EQ((int) c.raw(slotModuleParamId(2)), c.indexOf("builtin.delay"));
    EXPECT_FALSE(detail.isSelectorOpen());
    EXPECT_FALSE(editor->isDetailExpanded());
    EXPECT_EQ(detail.getBounds(), juce::Rectangle<int>(0, 400, 1066, 200));
    ASSERT_TRUE(c.settle());
    EXPECT_EQ(c.moduleIdIn(2), "builtin.delay");

    // An index outside the list only closes the selector.
    editor->openModuleSelector(2);
    detail.onModuleChosen(2, 100000);
    EXPECT_EQ((int) c.raw(slotModuleParamId(2)), c.indexOf("builtin.delay"));
    EXPECT_FALSE(editor->isDetailExpanded());
    EXPECT_TRUE(openCards().empty());

    // A view change closes an open selector first.
    editor->openModuleSelector(0);
    editor->setViewMode(Editor::Live, false);
    EXPECT_FALSE(detail.isSelectorOpen());
    EXPECT_FALSE(editor->isDetailExpanded());
}

TEST_F(EditorChainWiring, RackInsertOpensTheSelectorForTheNewSlotAndRemoveDropsIt)
{
    editor->setViewMode(Editor::Rack, false);
    auto& rack = editor->getRackView();
    rack.onInsert(1);
    tickViews();
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations(true);
    EXPECT_EQ(c.p.slotChain.getActiveCount(), 5);
    EXPECT_EQ(c.p.selectedSlot, 1);
    EXPECT_TRUE(editor->isDetailExpanded());
    EXPECT_TRUE(editor->getDetailPanel().isVisible());
    EXPECT_EQ(editor->getDetailPanel().getBounds(), juce::Rectangle<int>(0, 270, 1066, 330));
    editor->getDetailPanel().closeModuleSelector();
    EXPECT_FALSE(editor->getDetailPanel().isVisible()) << "the rack has no detail area of its own";

    rack.onRemove(4);
    tickViews();
    EXPECT_EQ(c.p.slotChain.getActiveCount(), 4);
    EXPECT_EQ(rack.getNumColumns(), 4);

    // A column dragged in the rack moves the slot's parameters.
    c.setPlain(slotModuleParamId(0), (float) c.indexOf("builtin.delay"));
    rack.onReorder(0, 3);
    EXPECT_EQ((int) c.raw(slotModuleParamId(3)), c.indexOf("builtin.delay"));
    EXPECT_EQ((int) c.raw(slotModuleParamId(0)), 0);
    ASSERT_TRUE(c.settle());
}

// A gear swap retires the old module; the window and its detail panel ask the slot afresh each
// time and never touch what they showed before (the sanitizer build reads freed memory loudly).
TEST_F(EditorChainWiring, GearSwappedUnderTheOpenWindowIsReadAfreshNeverFromTheRetiredModule)
{
    c.setPlain(slotModuleParamId(1), (float) c.indexOf("builtin.chorus"));
    ASSERT_TRUE(c.settle());
    tickViews();
    editor->getFlowView().selectSlot(1);
    tickViews();
    EXPECT_TRUE(editor->getDetailPanel().getHeaderLabel().getText().contains("Chorus"));

    for (const char* id : {"builtin.delay", "builtin.reverb.hall", "builtin.chorus"})
    {
        c.setPlain(slotModuleParamId(1), (float) c.indexOf(id));
        ASSERT_TRUE(c.settle());
        t::runPostedMessages();
        tickViews();
        editor->openModuleSelector(1);
        EXPECT_EQ(editor->getDetailPanel().getSelector().getCurrentIndex(), listIndexOf(id)) << id;
        editor->getDetailPanel().closeModuleSelector();
    }
}

// The slots' Module parameters hold 0..127. A gear indexed above that is refused by name, from the
// selector and at import, and no other gear's index is written in its place.
TEST_F(EditorChainWiring, GearIndexedAbove127IsRefusedWithANoticeNamingIt)
{
    auto& store = ModuleIndexRegistry::getInstance();
    const auto storeFile = store.getFile();
    juce::MemoryBlock savedStore;
    storeFile.loadFileAsData(savedStore);

    // Ids seen on this machine before push the next free index past 127.
    std::vector<ModuleIndexRegistry::InstalledModule> seen;
    for (int i = store.indexedCount(); i <= 140; ++i)
        seen.push_back({"gone." + juce::String(i), "Gone " + juce::String(i), "amp"});
    store.sync(seen);

    const auto source = t::makeScratchFolder("far-ir").getChildFile("Far Room.wav");
    t::writeImpulseResponse(source);
    editor->openModuleSelector(0);
    const auto id = editor->importUserGearFile(source, (int) Category::Ir);
    ASSERT_TRUE(id.startsWith("ir:")) << id;
    EXPECT_GT(store.indexForId(id), 127);

    auto cards = openCards();
    ASSERT_EQ(cards.size(), 1u) << "told at import";
    EXPECT_TRUE(cards[0]->getMessage().contains("Far Room")) << cards[0]->getMessage();
    // The open selector was refilled on the IR tab with the new file in it.
    auto& selector = editor->getDetailPanel().getSelector();
    EXPECT_EQ(selector.getShownCategory(), (int) Category::Ir);
    EXPECT_GE(halvek::gearListIndexOf(selector.getModules(), id), 0);
    t::pressKey(*cards[0], t::key(juce::KeyPress::escapeKey));
    t::runPostedMessages();

    const float before = c.raw(slotModuleParamId(0));
    editor->getDetailPanel().onModuleChosen(0, listIndexOf(id));
    EXPECT_EQ(c.raw(slotModuleParamId(0)), before) << "no other gear's index";
    cards = openCards();
    ASSERT_EQ(cards.size(), 1u) << "told when chosen";
    EXPECT_TRUE(cards[0]->getMessage().contains("Far Room"));
    EXPECT_FALSE(editor->isDetailExpanded());
    t::pressKey(*cards[0], t::key(juce::KeyPress::escapeKey));
    t::runPostedMessages();

    // The machine's index store as it was, for the tests that follow.
    storeFile.replaceWithData(savedStore.getData(), savedStore.getSize());
    refreshModuleIndex();
    EXPECT_LE(store.indexForId(id), 127);
}

TEST_F(EditorChainWiring, ImportedFileIsMarkedInTheRefilledSelectorAndAFailedImportLeavesTheCatalogue)
{
    const auto folder = t::makeScratchFolder("import");
    const auto source = t::writeImpulseResponse(folder.getChildFile("Small Room.wav"));
    editor->openModuleSelector(0);
    const auto first = editor->importUserGearFile(source, (int) Category::Ir);
    const auto second = editor->importUserGearFile(source, (int) Category::Ir);
    ASSERT_TRUE(first.startsWith("ir:"));
    ASSERT_TRUE(second.startsWith("ir:"));
    EXPECT_NE(first, second) << "a taken name gets a unique one";
    auto& selector = editor->getDetailPanel().getSelector();
    ASSERT_GE(selector.getCurrentIndex(), 0);
    EXPECT_EQ(selector.getModules()[(size_t) selector.getCurrentIndex()].id, second);
    EXPECT_TRUE(openCards().empty());

    const auto catalogueSize = halvek::buildOrderedGearList().size();
    const auto notes = folder.getChildFile("notes.txt");
    notes.replaceWithText("not gear");
    EXPECT_TRUE(editor->importUserGearFile(notes, (int) Category::Ir).isEmpty());
    EXPECT_TRUE(editor->importUserGearFile(folder.getChildFile("gone.wav"), (int) Category::Ir).isEmpty());
    EXPECT_EQ(halvek::buildOrderedGearList().size(), catalogueSize);
    EXPECT_TRUE(openCards().empty());
}

TEST_F(EditorChainWiring, KeysReachTheKeyboardHandlerUnlessACardIsOpen)
{
    EXPECT_TRUE(t::pressKey(*editor, t::key(juce::KeyPress::rightKey)));
    EXPECT_EQ(c.p.selectedSlot, 0);
    EXPECT_EQ(editor->getDetailPanel().getShownBlock(), editor->getFlowView().getBlock(0));

    editor->showWarning("Careful", "A card is open.");
    EXPECT_TRUE(t::pressKey(*editor, t::key(juce::KeyPress::rightKey)));
    EXPECT_EQ(c.p.selectedSlot, 0) << "the card took the key";
    t::runPostedMessages();
}

// The processor reports the new slot's (empty) gear through posted messages; when the view's count
// poll runs first and opens the selector, the report arriving after it must not close it again.
TEST_F(EditorChainWiring, TheNewSlotsReportAfterTheSelectorOpenedLeavesItOpen)
{
    auto& flow = editor->getFlowView();
    auto& detail = editor->getDetailPanel();
    const int before = c.p.slotChain.getActiveCount();
    flow.getInsertButton(flow.getNumInsertButtons() - 1)->triggerClick();
    t::runPostedMessages();
    tickViews();
    ASSERT_TRUE(c.settle());
    t::runPostedMessages();
    ASSERT_TRUE(detail.isSelectorOpen());

    // What the processor sends once it has emptied the new slot, late.
    ASSERT_TRUE(c.p.onSlotModuleLoaded != nullptr);
    c.p.onSlotModuleLoaded(before);
    t::runPostedMessages();
    tickViews();
    EXPECT_EQ(c.p.slotChain.getActiveCount(), before + 1);
    EXPECT_TRUE(detail.isSelectorOpen());
    EXPECT_TRUE(editor->isDetailExpanded());

    // A real change of the slot's gear under the open selector still closes it.
    c.setPlain(slotModuleParamId(before), (float) c.indexOf("builtin.chorus"));
    ASSERT_TRUE(c.settle());
    t::runPostedMessages();
    tickViews();
    EXPECT_FALSE(detail.isSelectorOpen());
}

// A "+" of the flow view, in each view that shows it, inserts an empty slot and opens the gear
// selector on it at once.
TEST_F(EditorChainWiring, PlusInTheFlowViewOpensTheSelectorForTheNewSlot)
{
    for (const int view : {Editor::Flow, Editor::Live})
    {
        SCOPED_TRACE(view);
        editor->setViewMode(view, false);
        auto& flow = editor->getFlowView();
        const int before = c.p.slotChain.getActiveCount();
        ASSERT_GT(flow.getNumInsertButtons(), 0);
        auto* plus = flow.getInsertButton(flow.getNumInsertButtons() - 1);
        ASSERT_NE(plus, nullptr);
        plus->triggerClick();
        t::runPostedMessages();
        tickViews();
        // The processor reports the new slot's (empty) gear as loaded while the selector is open.
        ASSERT_TRUE(c.settle());
        t::runPostedMessages();
        tickViews();
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations(true);
        EXPECT_EQ(c.p.slotChain.getActiveCount(), before + 1);
        EXPECT_EQ(c.p.selectedSlot, before);
        EXPECT_TRUE(editor->isDetailExpanded());
        EXPECT_TRUE(editor->getDetailPanel().isSelectorOpen());
        EXPECT_EQ(editor->getDetailPanel().getBounds(), juce::Rectangle<int>(0, 270, 1066, 330));
        editor->getDetailPanel().closeModuleSelector();
        flow.removeSlot(before);
        tickViews();
    }
}
