// The tempo chip's tempo entry needs keyboard focus, and the metronome pop-over hears clicks
// anywhere in its window only through JUCE's own mouse dispatch to listeners: these run on a
// virtual screen (see tools/with-display.sh).

#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"
#include "ui/shell/MetronomePanel.h"
#include "ui/shell/TunerBpmChip.h"

#include <gtest/gtest.h>

namespace t = sorvane::test;

namespace
{
// The chip and the pop-over placed as the editor places them, the chip's metronome icon opening it
// and a dismissal hiding it.
struct StripWindow : juce::Component
{
    StripWindow()
    {
        setBounds(100, 100, 1066, 300);
        chip.setBounds(745, 7, 70, 36);
        addAndMakeVisible(chip);
        addChildComponent(panel);
        panel.setBounds(643, 47, 172, 128);
        chip.onMetronomeClick = [this] { panel.setVisible(!panel.isVisible()); };
        chip.onBpmChanged = [this](double bpm) { typed.push_back(bpm); };
        panel.onDismiss = [this]
        {
            ++dismissals;
            panel.setVisible(false);
        };
    }

    halvek::TunerBpmChip chip;
    halvek::MetronomePanel panel;
    int dismissals = 0;
    std::vector<double> typed;
};

class WindowedTopStrip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!t::hasDisplay())
            GTEST_SKIP() << "needs a display: ctest runs it through tools/with-display.sh";
        ASSERT_TRUE(t::openWindow(window)) << "the window did not show";
    }

    StripWindow window;
};

using WindowedMetronomePanel = WindowedTopStrip;
using WindowedTempoChip = WindowedTopStrip;
} // namespace

TEST_F(WindowedTempoChip, AnEntryInProgressIsNotOverwrittenAndItsTempoIsReported)
{
    auto& label = window.chip.bpmLabel;
    window.chip.setBpm(120.0, true);
    ASSERT_TRUE(t::clickInWindow(window, {745 + 40, 7 + 26}));
    ASSERT_TRUE(t::pumpUntil([&] { return label.isBeingEdited(); }));

    window.chip.setBpm(95.0, false); // the editor's next tick
    EXPECT_EQ(label.getText(), "120 BPM");
    EXPECT_TRUE(label.isEditableOnSingleClick());

    auto* field = label.getCurrentTextEditor();
    ASSERT_TRUE(t::pumpUntil([&] { return field->hasKeyboardFocus(false); }));
    field->selectAll();
    for (auto c : juce::String("90 bpm"))
        t::typeKey(window, t::typed(c));
    t::typeKey(window, t::key(juce::KeyPress::returnKey));
    EXPECT_TRUE(t::pumpUntil([&] { return !label.isBeingEdited(); })); // Return is handled after the event
    EXPECT_EQ(window.typed, (std::vector<double>{90.0}));

    window.chip.setBpm(95.0, false);
    EXPECT_EQ(label.getText(), "95 BPM");
}

TEST_F(WindowedTempoChip, TheTempoBeingTypedShowsWholeInsideItsField)
{
    // The field is the 45 x 15 label itself: the tempo must not run under its right or lower edge.
    // The label's editor takes the focus, which only a component on the screen can have.
    auto& chip = window.chip;
    for (double bpm : {120.0, 87.5, 300.0})
    {
        chip.setBpm(bpm, true);
        chip.bpmLabel.showEditor();
        auto* field = chip.bpmLabel.getCurrentTextEditor();
        ASSERT_NE(field, nullptr);
        const auto text = field->getTextBounds({0, field->getTotalNumChars()}).getBounds();
        const auto inside = field->getBorder().subtractedFrom(field->getLocalBounds());
        EXPECT_FALSE(text.isEmpty()) << bpm;
        EXPECT_TRUE(inside.contains(text)) << bpm << ": " << text.toString() << " in " << inside.toString();
        EXPECT_DOUBLE_EQ(field->getText().getDoubleValue(), bpm);
        chip.bpmLabel.hideEditor(true);
    }
    EXPECT_TRUE(window.typed.empty());
}

TEST_F(WindowedMetronomePanel, TheOpeningClickKeepsItOpenAndTheNextOutsideClickDismissesOnce)
{
    const juce::Point<float> metronomeIcon{745 + 10, 7 + 25}, card{700, 160}, elsewhere{200, 250};

    ASSERT_TRUE(t::clickInWindow(window, metronomeIcon));
    ASSERT_TRUE(window.panel.isVisible());
    t::runPostedMessages();
    EXPECT_TRUE(window.panel.isVisible());
    EXPECT_EQ(window.dismissals, 0);

    t::clickInWindow(window, card); // on the pop-over itself
    t::runPostedMessages();
    EXPECT_EQ(window.dismissals, 0);

    t::clickInWindow(window, elsewhere);
    t::runPostedMessages();
    EXPECT_EQ(window.dismissals, 1);
    EXPECT_FALSE(window.panel.isVisible());

    t::clickInWindow(window, elsewhere); // hidden: no longer listening
    t::runPostedMessages();
    EXPECT_EQ(window.dismissals, 1);
}
