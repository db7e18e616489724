#include "ui/shell/SorvaneModal.h"

#include "core/SorvaneAudioProcessor.h"
#include "storage/UiPrefs.h"
#include "support/EditorStandIn.h"
#include "support/GuiTestSupport.h"
#include "ui/shell/SorvaneAudioProcessorEditor.h"
#include "ui/shell/ThemeScope.h"

#include <gtest/gtest.h>

using halvek::SorvaneModal;
namespace t = sorvane::test;

namespace
{
using Window = sorvane::test::EditorStandIn;

// What the card's callbacks reported, in order.
struct Answers
{
    // The callbacks made below hold a pointer to this object, so it has to outlive any card that
    // can still answer.
    juce::StringArray calls;
    std::function<void()> close()
    {
        return [this] { calls.add("close"); };
    }
    std::function<void(bool)> result()
    {
        return [this](bool ok) { calls.add(ok ? "yes" : "no"); };
    }
    std::function<void(juce::String)> submit()
    {
        return [this](juce::String s) { calls.add("submit:" + s); };
    }
    std::function<void()> cancel()
    {
        return [this] { calls.add("cancel"); };
    }
};

// Gives every kind one common call so that tests can loop over them. Items matter to the checklist
// alone, and the cancel text to the confirm card and the checklist. It returns nothing: callers
// fetch the card with openCardIn(), and a null parent is passed on as it is.
void show(SorvaneModal::Kind kind, juce::Component* parent, Answers& answers, juce::String message = "Short message.",
          juce::StringArray items = {"Back up your presets", "Close other windows"}, juce::String cancel = "Cancel")
{
    switch (kind)
    {
    case SorvaneModal::Info:
        SorvaneModal::showInfo(parent, "Saved", message, answers.close());
        break;
    case SorvaneModal::Warning:
        SorvaneModal::showWarning(parent, "Saved", message, answers.close());
        break;
    case SorvaneModal::Confirm:
        SorvaneModal::showConfirm(parent, "Delete preset?", message, "Delete", cancel, answers.result());
        break;
    case SorvaneModal::Input:
        SorvaneModal::showInput(parent, "New preset", message, "Preset name", answers.submit(), answers.cancel());
        break;
    case SorvaneModal::Checklist:
        SorvaneModal::showChecklist(parent, "Before you go on", message, items, "Continue", cancel, answers.result());
        break;
    }
}

// Cards from showQuestion() are not in this list, as they answer Return and outside clicks
// differently; they have tests of their own.
const SorvaneModal::Kind allKinds[] = {SorvaneModal::Info, SorvaneModal::Warning, SorvaneModal::Confirm,
                                       SorvaneModal::Input, SorvaneModal::Checklist};

// In the component's own coordinates, which is what the click helper is given together with that
// component.
juce::Point<float> centreOf(juce::Component& c)
{
    return c.getLocalBounds().getCentre().toFloat();
}

class SorvaneModalTest : public ::testing::Test
{
protected:
    // The theme as in an open editor: button widths are measured in its typefaces.
    juce::Component themeOwner;
    // Built from themeOwner, so it is declared after it and destroyed before it.
    sorvane::theme::ThemeScope theme{themeOwner};
    // Held by pointer so that a test, or a card's callback, can close the window halfway through.
    std::unique_ptr<Window> window = std::make_unique<Window>();
    Answers answers;

    // The caller does not own the card: it goes after an answer or with its window. A test may
    // also delete it early, since a JUCE component takes itself out of its parent when destroyed.
    SorvaneModal& open(SorvaneModal::Kind kind)
    {
        show(kind, &window->panel, answers);
        auto* card = SorvaneModal::openCardIn(&window->panel);
        EXPECT_NE(card, nullptr);
        return *card;
    }

    void TearDown() override
    {
        // Left to the destructor, answers would go before the window, as it is declared later.
        // Closing the window here ends the open cards while the callbacks' target still exists.
        window.reset();
        // Runs what the cards had posted, so that no deletion is left over for the next test.
        t::runPostedMessages();
    }
};
} // namespace

TEST_F(SorvaneModalTest, EachKindShowsItsButtonsAndField)
{
    // The checklist alone starts with its confirm button disabled, as nothing is ticked yet.
    struct Case
    {
        SorvaneModal::Kind kind;
        const char* confirm;
        const char* cancel; // null: hidden
        bool field, confirmEnabled;
    } cases[] = {
        {SorvaneModal::Info, "OK", nullptr, false, true},
        {SorvaneModal::Warning, "OK", nullptr, false, true},
        {SorvaneModal::Confirm, "Delete", "Cancel", false, true},
        {SorvaneModal::Input, "OK", "Cancel", true, true},
        {SorvaneModal::Checklist, "Continue", "Cancel", false, false},
    };
    for (const auto& c : cases)
    {
        auto& card = open(c.kind);
        EXPECT_EQ(card.getKind(), c.kind);
        // The card was opened from the panel but has to lie in the layer around it, so that it
        // covers the whole window.
        EXPECT_EQ(card.getParentComponent(), &window->layer) << "placed in the zoom layer";
        EXPECT_EQ(card.getBounds(), window->layer.getLocalBounds());
        EXPECT_TRUE(card.isAlwaysOnTop());
        EXPECT_TRUE(card.getWantsKeyboardFocus());
        EXPECT_EQ(card.getConfirmButton().getButtonText(), c.confirm);
        EXPECT_EQ(card.getConfirmButton().isEnabled(), c.confirmEnabled);
        EXPECT_EQ(card.getCancelButton().isVisible(), c.cancel != nullptr);
        if (c.cancel != nullptr)
            EXPECT_EQ(card.getCancelButton().getButtonText(), c.cancel);
        EXPECT_EQ(card.getInputEditor().isVisible(), c.field);
        EXPECT_EQ(card.getNumTickBoxes(), c.kind == SorvaneModal::Checklist ? 2 : 0);
        // Still unanswered, so it would otherwise stay beneath the card of the next case.
        delete &card;
    }
}

TEST_F(SorvaneModalTest, CardBounds)
{
    // The height grows in steps of 20 with the length of the message, and one step lies between 95
    // and 96 characters: the card is 180 high for the first and 200 for the second.
    const juce::String m95 = juce::String::repeatedString("x", 95), m96 = m95 + "x";
    const juce::String huge = juce::String::repeatedString("word ", 600);
    struct Case
    {
        const char* name;
        SorvaneModal::Kind kind;
        juce::String message;
        int overlayWidth, overlayHeight;
        // Cards are centred: (1066 - 400) / 2 = 333 and (600 - 160) / 2 = 220. The input field
        // adds 44 to the height. A long text is capped at 20 px from the window's edges, or 12 for
        // a checklist, giving 560 and 576. At a width of 301 the card shrinks to 301 - 2 * 20 =
        // 261.
        juce::Rectangle<int> card;
    } cases[] = {
        {"info", SorvaneModal::Info, "Short.", 1066, 600, {333, 220, 400, 160}},
        {"input adds its field", SorvaneModal::Input, "Short.", 1066, 600, {333, 198, 400, 204}},
        {"95 characters add 20", SorvaneModal::Confirm, m95, 1066, 600, {333, 210, 400, 180}},
        {"96 characters add 40", SorvaneModal::Confirm, m96, 1066, 600, {333, 200, 400, 200}},
        {"capped by the window", SorvaneModal::Warning, huge, 1066, 600, {333, 20, 400, 560}},
        {"checklist capped closer", SorvaneModal::Checklist, huge, 1066, 600, {333, 12, 400, 576}},
        {"narrow window", SorvaneModal::Info, "Short.", 301, 300, {20, 70, 261, 160}},
    };
    for (const auto& c : cases)
    {
        // Set before the card is shown, as the card takes its size from the layer.
        window->layer.setSize(c.overlayWidth, c.overlayHeight);
        show(c.kind, &window->panel, answers, c.message);
        auto* card = SorvaneModal::openCardIn(&window->panel);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->getCardBounds(), c.card) << c.name;
        delete card;
    }

    // A checklist is as high as its rows: two one-line items are 20 high each, 14 apart.
    window->layer.setSize(1066, 600);
    auto& checklist = open(SorvaneModal::Checklist);
    // The rows need 54 and the rest of the card 158, together 212; centred in 600 that puts the
    // top at 194.
    EXPECT_EQ(checklist.getCardBounds(), juce::Rectangle<int>(333, 194, 400, 20 + 14 + 20 + 158));
}

TEST_F(SorvaneModalTest, ChecklistShowsEveryLineOfItemsThatWrapOnceMoreBesideTheScrollBar)
{
    // The second item takes two lines at the card's width less its margins, and a third beside the
    // list's scroll bar: the card must be tall enough for the third.
    const juce::StringArray items{
        "Processing is heavier than typical plugins. Higher sample rates and more gears in the chain need more CPU.",
        "Sorvane is free software under the GNU General Public License, version 3 or later, and comes without any "
        "warranty."};
    window->layer.setSize(1066, 600);
    SorvaneModal::showChecklist(&window->panel, "Before you start", "Please read and confirm the following:", items,
                                "I understand", "Cancel", answers.result());
    auto* card = SorvaneModal::openCardIn(&window->panel);
    ASSERT_NE(card, nullptr);
    const auto& viewport = card->getChecklistViewport();
    // The text's width with a scroll bar present. The 86 below is the same 30 plus the card's
    // margin of 28 on both sides, so the two widths compare the wrapping with and without the bar.
    const int wrapWidth = viewport.getWidth() - viewport.getScrollBarThickness() - 30;
    ASSERT_GT(SorvaneModal::measureItemHeight(items[1], wrapWidth),
              SorvaneModal::measureItemHeight(items[1], card->getCardBounds().getWidth() - 86))
        << "the fixture no longer wraps differently beside the scroll bar";
    ASSERT_NE(viewport.getViewedComponent(), nullptr);
    // A list no higher than its viewport has all its lines in view without scrolling.
    EXPECT_LE(viewport.getViewedComponent()->getHeight(), viewport.getHeight());
    delete card;
}

TEST_F(SorvaneModalTest, ButtonRowAndField)
{
    auto& input = open(SorvaneModal::Input);
    // The card's margins: 28 at the sides, 24 at top and bottom. The buttons and the field are all
    // placed from this area.
    const auto content = input.getCardBounds().reduced(28, 24);
    const auto& ok = input.getConfirmButton();
    const auto& cancel = input.getCancelButton();
    EXPECT_EQ(ok.getBounds(), juce::Rectangle<int>(content.getRight() - 100, content.getBottom() - 36, 100, 36));
    // The button's width of 100 plus a gap of 8. The field further down ends 12 above the button
    // row.
    EXPECT_EQ(cancel.getBounds(), ok.getBounds().translated(-108, 0));
    EXPECT_EQ(input.getInputEditor().getBounds(),
              juce::Rectangle<int>(content.getX(), content.getBottom() - 36 - 12 - 32, content.getWidth(), 32));

    // A long answer gets a wider button that holds its text in the bold 14-point font.
    SorvaneModal::showConfirm(&window->panel, "Delete bank?", "All songs go.", "Delete the whole bank", "Keep it",
                              answers.result());
    // The input card is still open beneath; openCardIn() returns the one on top.
    auto* confirm = SorvaneModal::openCardIn(&window->panel);
    const auto wide = confirm->getConfirmButton().getBounds();
    EXPECT_GT(wide.getWidth(), 100);
    EXPECT_GE((float) wide.getWidth(),
              juce::Font(14.0f, juce::Font::bold).getStringWidthFloat("Delete the whole bank") + 28.0f);
    // Both cards are 400 wide and centred in the same layer, so the right edge taken from the
    // input card holds here too. The button grows to the left, and the cancel button moves with
    // it.
    EXPECT_EQ(wide.getRight(), content.getRight());
    EXPECT_EQ(confirm->getCancelButton().getRight(), wide.getX() - 8);

    // Without a cancel text a checklist has its one button at the right.
    SorvaneModal::showChecklist(&window->panel, "Read this", "", {"Done"}, "Continue", "", answers.result());
    auto* checklist = SorvaneModal::openCardIn(&window->panel);
    EXPECT_FALSE(checklist->getCancelButton().isVisible());
    EXPECT_EQ(checklist->getConfirmButton().getRight(), checklist->getCardBounds().getRight() - 28);
}

// Each control of each kind: which callback runs and whether the card ends.
TEST_F(SorvaneModalTest, ControlsAnswerAndEndTheCard)
{
    // ReturnKey and EscapeKey go straight to the card's keyPressed(); the two Field actions go
    // through the text field, which reports them on its own path.
    enum Action
    {
        ConfirmClick,
        CancelClick,
        ReturnKey,
        EscapeKey,
        FieldReturn,
        FieldEscape
    };
    // Return answers the input card but not Info, Warning or Confirm, where the key is used up
    // without effect. A checklist takes it only once all its boxes are ticked, so here it does
    // nothing.
    struct Case
    {
        SorvaneModal::Kind kind;
        Action action;
        const char* answer; // "": no callback
        bool ends;
    } cases[] = {
        {SorvaneModal::Info, ConfirmClick, "close", true},
        {SorvaneModal::Info, EscapeKey, "close", true},
        {SorvaneModal::Info, ReturnKey, "", false},
        {SorvaneModal::Warning, ConfirmClick, "close", true},
        {SorvaneModal::Warning, EscapeKey, "close", true},
        {SorvaneModal::Warning, ReturnKey, "", false},
        {SorvaneModal::Confirm, ConfirmClick, "yes", true},
        {SorvaneModal::Confirm, CancelClick, "no", true},
        {SorvaneModal::Confirm, EscapeKey, "no", true},
        {SorvaneModal::Confirm, ReturnKey, "", false},
        {SorvaneModal::Input, ConfirmClick, "submit:", true}, // the placeholder is never the value
        {SorvaneModal::Input, CancelClick, "cancel", true},
        {SorvaneModal::Input, EscapeKey, "cancel", true},
        {SorvaneModal::Input, ReturnKey, "submit:", true},
        {SorvaneModal::Input, FieldReturn, "submit:", true},
        {SorvaneModal::Input, FieldEscape, "cancel", true},
        {SorvaneModal::Checklist, CancelClick, "no", true},
        {SorvaneModal::Checklist, EscapeKey, "no", true},
        {SorvaneModal::Checklist, ConfirmClick, "", false}, // nothing ticked: the button is disabled
        {SorvaneModal::Checklist, ReturnKey, "", false},
    };
    for (const auto& c : cases)
    {
        answers.calls.clear();
        auto& card = open(c.kind);
        // The card may be deleted while messages run. This pointer then turns null, where the
        // plain reference would dangle.
        juce::Component::SafePointer<SorvaneModal> alive(&card);
        const auto label = juce::String((int) c.kind) + "/" + juce::String((int) c.action);
        switch (c.action)
        {
        case ConfirmClick:
            t::click(card.getConfirmButton(), centreOf(card.getConfirmButton()));
            break;
        case CancelClick:
            t::click(card.getCancelButton(), centreOf(card.getCancelButton()));
            break;
        case ReturnKey: // the card itself uses up every key, with or without a guard in its window
            EXPECT_TRUE(card.keyPressed(t::key(juce::KeyPress::returnKey))) << label;
            break;
        case EscapeKey:
            EXPECT_TRUE(card.keyPressed(t::key(juce::KeyPress::escapeKey))) << label;
            break;
        case FieldReturn:
            EXPECT_TRUE(t::pressKey(card.getInputEditor(), t::key(juce::KeyPress::returnKey))) << label;
            break;
        case FieldEscape:
            EXPECT_TRUE(t::pressKey(card.getInputEditor(), t::key(juce::KeyPress::escapeKey))) << label;
            break;
        }
        if (c.action == FieldReturn || c.action == FieldEscape)
            t::runPostedMessages(); // a text field reports Return and Escape through a posted message
        EXPECT_EQ(answers.calls.joinIntoString(","), c.answer) << label;
        // For the field actions the messages have already run, so the card may be gone by now. For
        // the others it still exists and has to be marked as finished.
        EXPECT_EQ(alive == nullptr || alive->isFinished(), c.ends) << label;
        t::runPostedMessages(); // the posted deletion
        EXPECT_EQ(alive == nullptr, c.ends) << label << ": an answered card is deleted, an open one stays";
        // Counted again after the deletion, which must not add a second answer.
        EXPECT_EQ(answers.calls.size(), juce::String(c.answer).isEmpty() ? 0 : 1) << label;
        // Null if the card is gone, and deleting null does nothing. A card left open is removed
        // here so that the next case starts with an empty window.
        delete alive.getComponent();
    }
}

TEST_F(SorvaneModalTest, InputPassesWhatWasTyped)
{
    auto& card = open(SorvaneModal::Input);
    // Each character goes in as a key press through the field, the way a user types, rather than
    // by setting its text.
    for (auto ch : juce::String("Lead 2"))
        t::pressKey(card.getInputEditor(), t::typed(ch));
    EXPECT_TRUE(window->shortcuts.isEmpty()) << "typing never reaches the editor";
    EXPECT_FALSE(card.getInputEditor().hasKeyboardFocus(false)) << "the field never takes the focus by itself";
    t::pressKey(card.getInputEditor(), t::key(juce::KeyPress::returnKey));
    // The answer arrives only now, as the field passes on its Return by a posted message.
    t::runPostedMessages();
    EXPECT_EQ(answers.calls, juce::StringArray{"submit:Lead 2"});
}

TEST_F(SorvaneModalTest, ChecklistConfirmsOnlyWhenEveryBoxIsTicked)
{
    auto& card = open(SorvaneModal::Checklist);
    auto& first = *card.getTickBox(0);
    auto& second = *card.getTickBox(1);
    EXPECT_EQ(first.getBounds().getWidth(), 20);

    t::click(first, centreOf(first));
    EXPECT_FALSE(card.getConfirmButton().isEnabled());
    t::click(second, centreOf(second));
    EXPECT_TRUE(card.getConfirmButton().isEnabled());
    // The button follows the boxes in both directions, so ticking each box once is not enough if
    // one is cleared afterwards.
    t::click(first, centreOf(first));
    EXPECT_FALSE(card.getConfirmButton().isEnabled()) << "unticking disables it again";
    // Return is used up although it confirms nothing; passed on, it would act on the editor
    // behind.
    EXPECT_TRUE(t::pressKey(card, t::key(juce::KeyPress::returnKey)));
    EXPECT_FALSE(card.isFinished());
    EXPECT_TRUE(answers.calls.isEmpty());

    t::click(first, centreOf(first));
    // With both boxes ticked again the same key now confirms.
    EXPECT_TRUE(t::pressKey(card, t::key(juce::KeyPress::returnKey)));
    EXPECT_EQ(answers.calls, juce::StringArray{"yes"});
}

// Return pressed while "Delete preset?" is open must not toggle the selected slot's bypass behind
// it, wherever the focus is: on the card, on a control behind it, or back on the editor.
TEST_F(SorvaneModalTest, KeysNeverReachTheEditorBehindACard)
{
    for (const auto kind : allKinds)
    {
        answers.calls.clear();
        auto& card = open(kind);
        // Two places on the card, then the panel behind it and the window itself, since a key
        // starts at the focused component and travels up through its parents.
        juce::Component* focusedPlaces[] = {&card, &card.getConfirmButton(), &window->panel, window.get()};
        for (auto* focused : focusedPlaces)
        {
            // A plain key, a digit, a function key and a command combination, as each could be a
            // shortcut in the editor.
            for (const auto& k : {t::key(juce::KeyPress::returnKey, {}, '\r'), t::typed('3'),
                                  t::key(juce::KeyPress::F5Key), t::key('s', juce::ModifierKeys::commandModifier, 's')})
            {
                // An answered card no longer holds the keys, so sending more would test the open
                // editor instead.
                if (card.isFinished())
                    break;
                if (kind == SorvaneModal::Input || kind == SorvaneModal::Checklist)
                    if (k.isKeyCode(juce::KeyPress::returnKey))
                        continue; // Return answers these two; covered above
                if (focused == &card.getConfirmButton() && k.isKeyCode(juce::KeyPress::returnKey))
                    continue; // a focused button clicks itself on Return, as every JUCE button does
                EXPECT_TRUE(t::pressKey(*focused, k)) << kind;
            }
        }
        EXPECT_TRUE(window->shortcuts.isEmpty()) << kind << ": " << window->shortcuts.joinIntoString(" ");
        EXPECT_FALSE(window->bypassed) << kind;
        EXPECT_FALSE(card.isFinished()) << kind;

        // Escape sent to the editor reaches the card.
        t::pressKey(*window, t::key(juce::KeyPress::escapeKey));
        EXPECT_TRUE(card.isFinished()) << kind;
        // Runs the posted deletion before the next kind is opened.
        t::runPostedMessages();
    }
    // With no card open the editor has its keys back.
    EXPECT_TRUE(t::pressKey(window->panel, t::key(juce::KeyPress::returnKey)));
    // Shows that Return does switch the bypass when it gets through, without which the checks
    // above would prove nothing.
    EXPECT_TRUE(window->bypassed);
}

TEST_F(SorvaneModalTest, TheEditorHandsItsKeysToAnOpenCard)
{
    // The first-run card would be a second card once the window's timer runs.
    const int savedAck = UiPrefs::instance().eulaAckVersion.load();
    // These preferences are shared by the whole process, so the old value is put back at the end
    // of the test.
    UiPrefs::instance().eulaAckVersion = 1;
    SorvaneAudioProcessor processor;
    SorvaneAudioProcessorEditor editor(processor);
    // Points at the live value, so each load below sees what the last key press did.
    auto* enable = processor.apvts.getRawParameterValue("slot0Enable");
    editor.selectSlot(0);
    // Return switches the selected slot off, with no card open.
    EXPECT_TRUE(t::pressKey(editor, t::key(juce::KeyPress::returnKey)));
    EXPECT_EQ(enable->load(), 0.0f);
    SorvaneModal::showConfirm(&editor, "Delete preset?", "", "Delete", "Cancel", answers.result());
    EXPECT_TRUE(t::pressKey(editor, t::key(juce::KeyPress::returnKey)));
    EXPECT_TRUE(answers.calls.isEmpty());
    // The first Return set it to 0. A second one getting past the card would toggle it back to 1,
    // so an unchanged 0 shows that the card kept it.
    EXPECT_EQ(enable->load(), 0.0f) << "no shortcut runs behind the card";
    EXPECT_TRUE(t::pressKey(editor, t::key(juce::KeyPress::escapeKey)));
    EXPECT_EQ(answers.calls, juce::StringArray{"no"});
    t::runPostedMessages();
    EXPECT_EQ(SorvaneModal::openCardIn(&editor), nullptr);
    UiPrefs::instance().eulaAckVersion = savedAck;
}

TEST_F(SorvaneModalTest, ClicksOutsideTheCardAreSwallowed)
{
    auto& card = open(SorvaneModal::Confirm);
    // Ten px in from the corner is on the card but clear of its buttons.
    const auto inCard = card.getCardBounds().getTopLeft().toFloat() + juce::Point<float>(10.0f, 10.0f);
    for (const auto at : {juce::Point<float>(60.0f, 60.0f), juce::Point<float>(1000.0f, 580.0f), inCard})
    {
        // clickAt() returns the component that was hit. The card itself takes clicks on the dimmed
        // area too, with either mouse button.
        EXPECT_EQ(t::clickAt(*window, at), &card);
        EXPECT_EQ(t::clickAt(*window, at, t::rightButton), &card);
    }
    EXPECT_EQ(window->panel.clicks, 0);
    EXPECT_FALSE(card.isFinished());
    EXPECT_TRUE(answers.calls.isEmpty());

    // Its own buttons still take clicks.
    const auto button = card.getConfirmButton().getBounds().getCentre().toFloat();
    // The buttons are children of the card and lie above it, so they are hit first.
    EXPECT_EQ(t::clickAt(*window, button), &card.getConfirmButton());
    EXPECT_EQ(answers.calls, juce::StringArray{"yes"});
}

TEST_F(SorvaneModalTest, TwoCardsAtOnceAreIndependent)
{
    show(SorvaneModal::Info, &window->panel, answers);
    auto* first = SorvaneModal::openCardIn(&window->panel);
    show(SorvaneModal::Confirm, &window->panel, answers);
    auto* second = SorvaneModal::openCardIn(&window->panel);
    ASSERT_NE(first, second);
    // The last child is drawn on top and is hit first, so a new card has to be added at the end.
    EXPECT_EQ(window->layer.getIndexOfChildComponent(second), window->layer.getNumChildComponents() - 1);
    EXPECT_EQ(t::componentAt(*window, {10.0f, 10.0f}), second) << "the last one lies on top";

    t::pressKey(*window, t::key(juce::KeyPress::escapeKey));
    EXPECT_EQ(answers.calls, juce::StringArray{"no"});
    // The answered card still exists until the posted messages run, but openCardIn() already
    // passes over it.
    EXPECT_EQ(SorvaneModal::openCardIn(&window->panel), first) << "the one beneath has the keys now";
    t::pressKey(*window, t::key(juce::KeyPress::escapeKey));
    EXPECT_EQ(answers.calls, juce::StringArray({"no", "close"}));
    t::runPostedMessages();
    // The one child left is what the layer holds when no card is open.
    EXPECT_EQ(window->layer.getNumChildComponents(), 1);
}

TEST_F(SorvaneModalTest, AnAnswerIsGivenOnce)
{
    auto& card = open(SorvaneModal::Confirm);
    juce::Component::SafePointer<SorvaneModal> alive(&card);
    // Two fast clicks land before the posted deletion runs.
    t::click(card.getConfirmButton(), centreOf(card.getConfirmButton()));
    // The card is finished but still exists, so these clicks do reach its buttons and must be
    // ignored.
    t::click(card.getConfirmButton(), centreOf(card.getConfirmButton()));
    t::click(card.getCancelButton(), centreOf(card.getCancelButton()));
    // Even a finished card uses up the key, without giving a second answer.
    EXPECT_TRUE(t::pressKey(card, t::key(juce::KeyPress::escapeKey)));
    EXPECT_EQ(answers.calls, juce::StringArray{"yes"});
    EXPECT_EQ(SorvaneModal::openCardIn(&window->panel), nullptr);
    t::runPostedMessages();
    EXPECT_EQ(alive, nullptr);
}

TEST_F(SorvaneModalTest, NullParentShowsNothingAndNeverAnswers)
{
    // With no parent there is no window to lie in, so the callbacks are dropped. A caller must not
    // wait for an answer in that case.
    for (const auto kind : allKinds)
        show(kind, nullptr, answers);
    t::runPostedMessages();
    EXPECT_TRUE(answers.calls.isEmpty());
    EXPECT_EQ(window->layer.getNumChildComponents(), 1);
}

// The window closes with cards still open: they go with it and none of their callbacks can run.
TEST_F(SorvaneModalTest, CardsEndWithTheirWindow)
{
    // These turn null when a card is destroyed, which is how the test sees that the window took
    // them along.
    std::vector<juce::Component::SafePointer<SorvaneModal>> cards;
    for (const auto kind : allKinds)
    {
        show(kind, &window->panel, answers);
        cards.emplace_back(SorvaneModal::openCardIn(&window->panel));
    }
    // One already answered, its deletion still posted.
    t::click(cards[0]->getConfirmButton(), centreOf(cards[0]->getConfirmButton()));
    // The click's own answer is expected. Cleared here, the list shows only what runs from the
    // closing onwards.
    answers.calls.clear();

    window.reset();
    for (const auto& card : cards)
        EXPECT_EQ(card, nullptr);
    // The deletion posted for the first card runs after that card has gone with the window, and
    // must do nothing.
    t::runPostedMessages();
    EXPECT_TRUE(answers.calls.isEmpty());
}

TEST_F(SorvaneModalTest, AnAnswerThatClosesTheWindow)
{
    SorvaneModal::showConfirm(&window->panel, "Close?", "", "Close", "Cancel",
                              [this](bool)
                              {
                                  answers.calls.add("closing");
                                  // Destroys the card from within its own button's click, so the
                                  // code that called the callback must not touch the card or its
                                  // button afterwards.
                                  window.reset();
                              });
    auto* card = SorvaneModal::openCardIn(&window->panel);
    // From here on card points to a destroyed object; the test looks only at the window and the
    // answers.
    t::click(card->getConfirmButton(), centreOf(card->getConfirmButton()));
    EXPECT_EQ(answers.calls, juce::StringArray{"closing"});
    EXPECT_EQ(window, nullptr);
    t::runPostedMessages();
}

TEST_F(SorvaneModalTest, TitleColourByKind)
{
    // Counts pixels with strong red and weak green and blue, as the text's edges are blended and
    // match no single colour.
    const auto reddish = [](const juce::Image& image, juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt(x, y);
                count += c.getRed() > 180 && c.getGreen() < 140 && c.getBlue() < 140 ? 1 : 0;
            }
        return count;
    };
    // Counts pixels that are bright and nearly without colour, so a red title does not count.
    const auto whiteish = [](const juce::Image& image, juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt(x, y);
                count += c.getBrightness() > 0.9f && c.getSaturation() < 0.1f ? 1 : 0;
            }
        return count;
    };
    for (const auto kind : {SorvaneModal::Warning, SorvaneModal::Info})
    {
        auto& card = open(kind);
        const auto image = t::snapshot(card);
        // The top 28 px inside the margins, where the title stands; the message and the buttons
        // stay out of the count.
        const auto titleBand = card.getCardBounds().reduced(28, 24).removeFromTop(28);
        // More than 20 pixels are asked for, so a few stray edge pixels do not decide it.
        EXPECT_EQ(reddish(image, titleBand) > 20, kind == SorvaneModal::Warning);
        EXPECT_EQ(whiteish(image, titleBand) > 20, kind == SorvaneModal::Info);
        // The backdrop dims what lies outside the card.
        EXPECT_EQ(image.getPixelAt(5, 5), juce::Colour(0x8c000000));
        delete &card;
    }
}

// A question before losing the user's work answers as one in a dialog box does: Return says yes,
// a click on the dimmed window outside the card says no, a click on the card itself nothing.
TEST_F(SorvaneModalTest, AQuestionTakesReturnAsYesAndAClickOutsideAsNo)
{
    struct Case
    {
        const char* what;
        // Some actions go to the card directly and others through the window, so the passing on of
        // keys and clicks is tested as well.
        std::function<void(SorvaneModal&)> act;
        const char* answer; // "": the card stays open
    } cases[] = {
        {"Return", [](SorvaneModal& c) { EXPECT_TRUE(c.keyPressed(t::key(juce::KeyPress::returnKey))); }, "yes"},
        {"Escape", [](SorvaneModal& c) { EXPECT_TRUE(c.keyPressed(t::key(juce::KeyPress::escapeKey))); }, "no"},
        {"Return sent to the editor", [this](SorvaneModal&) { t::pressKey(*window, t::key(juce::KeyPress::returnKey)); },
         "yes"},
        {"click outside", [this](SorvaneModal&) { t::clickAt(*window, {60.0f, 60.0f}); }, "no"},
        {"right-click outside", [this](SorvaneModal&) { t::clickAt(*window, {1000.0f, 580.0f}, t::rightButton); },
         "no"},
        {"click on the card",
         [this](SorvaneModal& c)
         { t::clickAt(*window, c.getCardBounds().getTopLeft().toFloat() + juce::Point<float>(10.0f, 10.0f)); },
         ""},
    };
    for (const auto& c : cases)
    {
        answers.calls.clear();
        SorvaneModal::showQuestion(&window->panel, "Discard unsaved changes?", "", "Continue", "Cancel",
                                   answers.result());
        auto* card = SorvaneModal::openCardIn(&window->panel);
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(card->isQuestion());
        c.act(*card);
        EXPECT_EQ(answers.calls.joinIntoString(","), c.answer) << c.what;
        // Finished is checked before the messages run, while the card surely still exists.
        EXPECT_EQ(card->isFinished(), juce::String(c.answer).isNotEmpty()) << c.what;
        EXPECT_EQ(window->panel.clicks, 0) << c.what << ": nothing behind the card is clicked";
        EXPECT_FALSE(window->bypassed) << c.what;
        t::runPostedMessages();
        // Removes the card that the click on itself left open. In the other cases there is none,
        // and deleting null does nothing.
        delete SorvaneModal::openCardIn(&window->panel);
    }
}

// The focus is given to a new card by a posted call, so a key can still reach a card that a newer
// one covers: Return there must answer the question the user sees, not the one hidden behind it.
TEST_F(SorvaneModalTest, KeysAnswerOnlyTheCardInFront)
{
    // A list of its own, because the shared one would record a plain "yes" or "no" for either
    // card.
    juce::StringArray order;
    SorvaneModal::showQuestion(&window->panel, "Discard unsaved changes?", "", "Continue", "Cancel",
                               [&](bool ok) { order.add(ok ? "back:yes" : "back:no"); });
    auto* back = SorvaneModal::openCardIn(&window->panel);
    SorvaneModal::showQuestion(&window->panel, "Delete Preset?", "", "Delete", "Cancel",
                               [&](bool ok) { order.add(ok ? "front:yes" : "front:no"); });
    auto* front = SorvaneModal::openCardIn(&window->panel);
    ASSERT_NE(back, front);

    // Given straight to the covered card, which has to hand it on: the front question gets the yes
    // and the back one stays open.
    EXPECT_TRUE(back->keyPressed(t::key(juce::KeyPress::returnKey)));
    EXPECT_EQ(order, juce::StringArray{"front:yes"});
    EXPECT_FALSE(back->isFinished());
    EXPECT_TRUE(front->isFinished());

    // With the front card answered, the one beneath takes its keys again.
    EXPECT_TRUE(back->keyPressed(t::key(juce::KeyPress::escapeKey)));
    EXPECT_EQ(order, juce::StringArray({"front:yes", "back:no"}));
    t::runPostedMessages();
    EXPECT_EQ(SorvaneModal::openCardIn(&window->panel), nullptr);
}
