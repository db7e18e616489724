/*
 * Checks how the metronome panel deals with its owner: setState changes the controls silently,
 * changes made on the controls go out through callbacks, and a press elsewhere asks for dismissal.
 * The fixture records the callbacks in lists and a counter, so a test can check their values and
 * order, or that none came. Button clicks, dismissals and the registration for outside clicks go
 * through the message queue, so a test must call runPostedMessages before it can see their effect.
 */
#include "ui/shell/MetronomePanel.h"

#include "support/GuiTestSupport.h"

#include <gtest/gtest.h>

using sorvane::test::runPostedMessages;

namespace
{
struct Metronome : ::testing::Test
{
    Metronome()
    {
        panel.setSize(172, 128);
        panel.onRunningChanged = [this](bool on) { running.push_back(on); };
        panel.onTimeSignatureChanged = [this](int beats, int unit) { signatures.push_back({beats, unit}); };
        panel.onVolumeChanged = [this](float v) { volumes.push_back(v); };
        panel.onDismiss = [this] { ++dismissals; };
    }

    // Call it after runPostedMessages, or a callback still waiting in the queue goes unnoticed.
    bool noCallbacks() const { return running.empty() && signatures.empty() && volumes.empty() && dismissals == 0; }

    halvek::MetronomePanel panel;
    std::vector<bool> running;
    std::vector<std::pair<int, int>> signatures;
    std::vector<float> volumes;
    int dismissals = 0;
};
} // namespace

TEST_F(Metronome, LayoutAtTheDesignSizeAndClippedBands)
{
    // The 10 px margins leave 152 px of width, which each row splits between label and control: 64
    // + 88 and 40 + 112. Downwards come the button (28), a gap of 10, a row of 26, a gap of 8 and
    // the second row of 26.
    EXPECT_EQ(panel.startButton.getBounds(), juce::Rectangle<int>(10, 10, 152, 28));
    EXPECT_EQ(panel.beatLabel.getBounds(), juce::Rectangle<int>(10, 48, 64, 26));
    EXPECT_EQ(panel.signatureBox.getBounds(), juce::Rectangle<int>(74, 48, 88, 26));
    EXPECT_EQ(panel.volLabel.getBounds(), juce::Rectangle<int>(10, 82, 40, 26));
    EXPECT_EQ(panel.volumeSlider.getBounds(), juce::Rectangle<int>(50, 82, 112, 26));

    panel.setSize(172, 60); // 40 high inside the margins: the button, the gap and 2 of the first row
    EXPECT_EQ(panel.startButton.getBounds(), juce::Rectangle<int>(10, 10, 152, 28));
    EXPECT_EQ(panel.signatureBox.getHeight(), 2);
    // No height is left for the second row, and it ends at 0 rather than below it.
    EXPECT_EQ(panel.volumeSlider.getHeight(), 0);
}

TEST_F(Metronome, SetStateShowsTheStateWithoutCallingBack)
{
    struct Case
    {
        bool running;
        int beats, unit;
        bool editable;
        float volume;
        int expectId;
        const char* expectText;
    };
    // The box has the items 2/4, 3/4, 4/4, 5/4, 6/8 and 7/8 under the IDs 1 to 6. A pair that is
    // not among them, such as 3/8, 6/4 or 9/4, shows as 4/4 with ID 3.
    const Case cases[] = {
        {true, 3, 8, true, 0.2f, 3, "4/4"},                                       // 3 beats need unit 4
        {false, 6, 8, false, 0.9f, 5, "6/8"}, {true, 4, 8, true, 1.0f, 3, "4/4"}, // 4 beats take any unit
        {false, 2, 4, true, 0.0f, 1, "2/4"},  {true, 7, 8, false, 0.5f, 6, "7/8"}, {false, 6, 4, true, 0.5f, 3, "4/4"},
        {true, 5, 4, true, 0.5f, 4, "5/4"},   {false, 9, 4, true, 0.5f, 3, "4/4"},
    };
    // One panel goes through all the cases, so each state must fully replace the one before;
    // running flips every time.
    for (const auto& c : cases)
    {
        panel.setState(c.running, c.beats, c.unit, c.editable, c.volume);
        const auto label = juce::String(c.beats) + "/" + juce::String(c.unit);
        EXPECT_EQ(panel.startButton.getToggleState(), c.running) << label;
        EXPECT_EQ(panel.startButton.getButtonText(), c.running ? "Stop" : "Start") << label;
        EXPECT_EQ(panel.signatureBox.getSelectedId(), c.expectId) << label;
        EXPECT_EQ(panel.signatureBox.getText(), c.expectText) << label;
        EXPECT_EQ(panel.signatureBox.isEnabled(), c.editable) << label;
        EXPECT_EQ(panel.beatLabel.getText(), c.editable ? "Beat" : "Beat (host)") << label;
        EXPECT_FLOAT_EQ((float) panel.volumeSlider.getValue(), c.volume) << label;
    }
    // Emptying the queue first also catches a notification that a control sends asynchronously.
    runPostedMessages();
    EXPECT_TRUE(noCallbacks());
}

TEST_F(Metronome, ControlsReportTheirChanges)
{
    // triggerClick posts the click, so the toggle and its callback happen in runPostedMessages.
    panel.startButton.triggerClick();
    runPostedMessages();
    EXPECT_EQ(running, (std::vector<bool>{true}));
    EXPECT_EQ(panel.startButton.getButtonText(), "Stop");
    panel.startButton.triggerClick();
    runPostedMessages();
    EXPECT_EQ(running, (std::vector<bool>{true, false}));
    EXPECT_EQ(panel.startButton.getButtonText(), "Start");

    // Synchronous notification makes the callback run inside the call, so no messages need to be
    // run here. ID 5 reports 6/8 and ID 2 reports 3/4.
    panel.signatureBox.setSelectedId(5, juce::sendNotificationSync);
    panel.signatureBox.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(signatures, (std::vector<std::pair<int, int>>{{6, 8}, {3, 4}}));

    panel.volumeSlider.setValue(0.73, juce::sendNotificationSync);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_FLOAT_EQ(volumes[0], 0.73f);
    EXPECT_EQ(dismissals, 0);
}

TEST_F(Metronome, WatchesItsWindowOnlyFromAfterTheOpeningEventUntilHidden)
{
    juce::Component window;
    juce::Component chip;
    window.setSize(400, 300);
    window.addAndMakeVisible(chip);
    // Added hidden, so that the setVisible(true) below is a real change of visibility.
    window.addChildComponent(panel);

    panel.setVisible(true);
    EXPECT_FALSE(panel.isWatchingOutsideClicks()); // the opening click is still being handled
    runPostedMessages();
    EXPECT_TRUE(panel.isWatchingOutsideClicks());

    panel.setVisible(false);
    EXPECT_FALSE(panel.isWatchingOutsideClicks());

    // Shown and hidden again before the posted registration runs: it must not register.
    panel.setVisible(true);
    panel.setVisible(false);
    runPostedMessages();
    EXPECT_FALSE(panel.isWatchingOutsideClicks());
    EXPECT_EQ(dismissals, 0);
}

TEST_F(Metronome, AMouseDownOutsideAsksOnceToBeDismissedAfterTheEvent)
{
    juce::Component window;
    juce::Component chip;
    window.setSize(400, 300);
    window.addAndMakeVisible(chip);
    window.addAndMakeVisible(panel);

    // What the panel hears as a listener of its window: events of other components.
    const auto pressOn = [this](juce::Component& c) {
        // The handler is called directly with c as the event's component. The position is 1, 1
        // each time, so the presses differ in their component alone.
        panel.mouseDown(sorvane::test::makeMouseEvent(c, {1.0f, 1.0f}, sorvane::test::leftButton));
    };

    pressOn(panel);
    // The box is a child of the panel, so a press on it counts as inside.
    pressOn(panel.signatureBox);
    runPostedMessages();
    EXPECT_EQ(dismissals, 0);

    pressOn(chip);
    EXPECT_EQ(dismissals, 0); // posted, not called inside the event
    runPostedMessages();
    EXPECT_EQ(dismissals, 1);

    // The bare window counts as outside too and brings the count to 2. The deleted panel shares
    // the counter, so its posted call would make it 3 if it still ran.
    pressOn(window);
    auto gone = std::make_unique<halvek::MetronomePanel>();
    gone->onDismiss = [this] { ++dismissals; };
    gone->mouseDown(sorvane::test::makeMouseEvent(chip, {1.0f, 1.0f}));
    gone.reset(); // deleted before its posted dismissal runs
    runPostedMessages();
    EXPECT_EQ(dismissals, 2);
}
