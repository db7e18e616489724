/*
 * Checks a delay-time control whose knobs read as milliseconds while free and as note values while
 * synced. The text tests call the static conversions directly; the fixture tests build controls on
 * a real parameter tree and compare the knob, its value box, the sync button and the stored
 * parameters. A control takes the sync state when it is built and afterwards on its timer tick, so
 * the tests write the parameter and then call timerCallback themselves. Further cases cover layout
 * widths, two knobs on one toggle, and allocations during automation.
 */
#include "ui/chain/DelayTimeControl.h"

#include "SwitchAutomation.h"
#include "support/AllocationCounter.h"
#include "support/GuiTestSupport.h"
#include "support/LayoutProcessor.h"

#include <cmath>
#include <gtest/gtest.h>

using halvek::DelayTimeControl;

namespace
{
// Finds the editable text box as the slider's first juce::Label child, so a test can type into it
// as a user would. It returns a reference and so has nothing to give when there is no label; the
// exception fails the test at that point.
juce::Label& valueBox(juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return *label;
    throw std::runtime_error("no value box");
}
} // namespace

TEST(DelayTimeText, NoteValuesAndTimes)
{
    struct Case
    {
        double value;
        bool synced;
        const char* text;
    };
    // Synced values round to steps of 0.05: 0.024 is 0.48 of a step and stays at 1/64T, while
    // 0.026 is 0.52 and becomes 1/64. Free values follow 1 + 1999 * v * v ms: 0.7 gives 980.5,
    // shown as 981 ms, and 0.71 gives 1008.7, shown in seconds. Values outside 0 to 1 read as the
    // nearest end.
    const Case cases[] = {
        {0.5, true, "1/8"},     {0.0, true, "1/64T"},    {1.0, true, "4Bars"},   {0.65, true, "1/4"},
        {0.024, true, "1/64T"}, {0.026, true, "1/64"},   {1.3, true, "4Bars"},   {0.4178, false, "350 ms"},
        {0.7, false, "981 ms"}, {0.71, false, "1.01 s"}, {1.0, false, "2.00 s"}, {0.0, false, "1 ms"},
        {-1.0, false, "1 ms"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DelayTimeControl::timeText(c.value, c.synced), c.text) << c.value << (c.synced ? " synced" : "");
}

TEST(DelayTimeText, TypedTextBothWays)
{
    struct Case
    {
        const char* text;
        bool synced;
        double value;
    };
    // Synced text that names no note must return this value unchanged; it differs from every other
    // expected result, so a fallback cannot be mistaken for a match.
    const double current = 0.3;
    // Free text inverts the time curve: 500 ms gives sqrt((500 - 1) / 1999). The result is held to
    // 1 to 2000 ms, so 0.5 gives 0 and both 2.5 s and 9000 give 1. Case and outer spaces do not
    // matter.
    const Case cases[] = {
        {"1/4", true, 0.65},
        {" 1/4d ", true, 0.75},
        {"4bars", true, 1.0},
        {"500", true, current}, // a number names no note value
        {"1/5", true, current},
        {"500", false, std::sqrt(499.0 / 1999.0)},
        {"2.5 s", false, 1.0},
        {"1.2S", false, std::sqrt(1199.0 / 1999.0)},
        {"250ms", false, std::sqrt(249.0 / 1999.0)},
        {"0.5", false, 0.0},
        {"1/8", false, std::sqrt(17.0 / 1999.0)}, // read by its digits only
        {"soon", false, 0.0},
        {"9000", false, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(DelayTimeControl::timeFromText(c.text, c.synced, current), c.value, 1e-9)
            << "'" << c.text << "'" << (c.synced ? " synced" : "");
}

class DelayTimeControlTest : public ::testing::Test
{
protected:
    // Declared first because the two pointers below are looked up in its tree and stay valid only
    // as long as it lives. Each test gets a fresh fixture, so no parameter value carries over.
    sorvane::test::LayoutProcessor processor;
    juce::RangedAudioParameter* time = processor.apvts.getParameter("slot0_k0");
    juce::RangedAudioParameter* sync = processor.apvts.getParameter("slot0_s0");

    // The knob's step tells the modes apart: 0.01 while free, 0.05 while synced.
    static double interval(DelayTimeControl& control) { return control.getKnob().getSlider().getInterval(); }
    // Formats the slider's current value through its own text function, without reading the value
    // box, which could still hold older text.
    static juce::String shownText(DelayTimeControl& control)
    {
        auto& slider = control.getKnob().getSlider();
        return slider.getTextFromValue(slider.getValue());
    }
};

TEST_F(DelayTimeControlTest, FollowsTheSyncParameter)
{
    // 0.5 reads differently in each mode: 1 + 1999 * 0.25 is 500.75, shown as 501 ms, and step 10
    // of the note grid is 1/8.
    time->setValueNotifyingHost(0.5f);
    DelayTimeControl free(processor.apvts, "slot0_k0", "slot0_s0");
    EXPECT_FALSE(free.isSynced());
    EXPECT_FALSE(free.getSyncButton().getToggleState());
    EXPECT_EQ(interval(free), 0.01);
    EXPECT_EQ(shownText(free), "501 ms");
    EXPECT_EQ(free.getKnob().getNameLabel().getText(), "Time");

    sync->setValueNotifyingHost(1.0f);
    // Built with sync already on, this control must be right without a tick.
    DelayTimeControl synced(processor.apvts, "slot0_k0", "slot0_s0");
    EXPECT_TRUE(synced.getSyncButton().getToggleState());
    EXPECT_EQ(interval(synced), 0.05);
    EXPECT_EQ(shownText(synced), "1/8");

    // The control that was free follows on its next tick.
    EXPECT_FALSE(free.getSyncButton().getToggleState());
    free.timerCallback();
    EXPECT_TRUE(free.getSyncButton().getToggleState());
    EXPECT_EQ(interval(free), 0.05);
    // The value did not move, only its meaning, so the box text has to be refreshed by the mode
    // change itself.
    EXPECT_EQ(valueBox(free.getKnob().getSlider()).getText(), "1/8");
}

TEST_F(DelayTimeControlTest, TypedTextWritesTheTimeParameter)
{
    DelayTimeControl control(processor.apvts, "slot0_k0", "slot0_s0");
    auto& box = valueBox(control.getKnob().getSlider());
    box.setText("500", juce::sendNotificationSync);
    EXPECT_NEAR(time->getValue(), 0.5f, 1e-6f);     // 0.4996 on the 0.01 grid
    box.setText("1/4", juce::sendNotificationSync); // a note name while free reads as 14 ms
    // The digits of 1/4 read as 14, and sqrt(13 / 1999) is 0.0806, which the free grid rounds to
    // 0.08.
    EXPECT_NEAR(time->getValue(), 0.08f, 1e-6f);

    sync->setValueNotifyingHost(1.0f);
    control.timerCallback();
    box.setText("1/4D", juce::sendNotificationSync);
    EXPECT_NEAR(time->getValue(), 0.75f, 1e-6f);
    EXPECT_EQ(box.getText(), "1/4D");
    box.setText("250", juce::sendNotificationSync);
    // 250 names no note, so the 0.75 from 1/4D stays.
    EXPECT_NEAR(time->getValue(), 0.75f, 1e-6f);
}

TEST_F(DelayTimeControlTest, SyncButtonWritesTheParameter)
{
    DelayTimeControl control(processor.apvts, "slot0_k0", "slot0_s0");
    EXPECT_EQ(control.getSyncButton().getTooltip(),
              "Tempo Sync: Time snaps to note values and follows the host / BPM.");
    sorvane::test::click(control.getSyncButton(), {5, 5});
    EXPECT_EQ(sync->getValue(), 1.0f);
    control.timerCallback();
    EXPECT_EQ(interval(control), 0.05);
    sorvane::test::click(control.getSyncButton(), {5, 5});
    EXPECT_EQ(sync->getValue(), 0.0f);
    control.timerCallback();
    EXPECT_EQ(interval(control), 0.01);
}

// Synced, the knob rounds to the note grid; back free, it must read the time the delay plays again,
// not the rounded note value.
TEST_F(DelayTimeControlTest, LeavingSyncShowsTheStoredTimeAgain)
{
    // 0.42 lies between note steps: 0.42 / 0.05 is 8.4, which rounds to step 8, 1/8T. Had that
    // rounding been written back, the parameter would hold 0.40 and the free text would differ
    // from 354 ms.
    time->setValueNotifyingHost(0.42f);
    DelayTimeControl control(processor.apvts, "slot0_k0", "slot0_s0");
    EXPECT_EQ(shownText(control), "354 ms");
    for (const bool synced : {true, false})
    {
        sync->setValueNotifyingHost(synced ? 1.0f : 0.0f);
        control.timerCallback();
        EXPECT_EQ(shownText(control), synced ? "1/8T" : "354 ms") << (synced ? "synced" : "free");
    }
    EXPECT_NEAR(control.getKnob().getSlider().getValue(), 0.42, 1e-6);
    EXPECT_NEAR(time->getValue(), 0.42f, 1e-6f);
}

TEST_F(DelayTimeControlTest, WithoutASyncParameterItStaysFree)
{
    DelayTimeControl control(processor.apvts, "slot0_k0", "noSuchSwitch");
    sorvane::test::click(control.getSyncButton(), {5, 5});
    // The button still toggles on a click, but with no parameter behind it the tick must leave the
    // control free.
    EXPECT_TRUE(control.getSyncButton().getToggleState());
    control.timerCallback();
    EXPECT_FALSE(control.isSynced());
    EXPECT_EQ(interval(control), 0.01);
    EXPECT_EQ(shownText(control), "501 ms");

    DelayTimeControl unbound(processor.apvts, "noSuchKnob", "noSuchSwitch"); // nothing to attach
    // Only the unit is checked, as no parameter supplies a value here.
    EXPECT_TRUE(shownText(unbound).endsWith(" ms"));
}

// Host automation of the sync switch reaches the listener on the audio thread, where nothing may
// allocate; the control picks the change up on its next tick.
TEST_F(DelayTimeControlTest, AutomatedSyncAllocatesNothingOnTheAudioThread)
{
    DelayTimeControl control(processor.apvts, "slot0_k0", "slot0_s0");
    const long allocations = sorvane::test::automateSwitchOnAnotherThread(*sync, [&] { control.timerCallback(); });
    // Only the count depends on the counter; the checks after it run in every build.
    if (sorvane::test::allocationCountingAvailable())
        EXPECT_EQ(allocations, 0);

    control.timerCallback();
    EXPECT_TRUE(control.getSyncButton().getToggleState());
    EXPECT_EQ(interval(control), 0.05);
    EXPECT_EQ(shownText(control), "1/8");
}

TEST_F(DelayTimeControlTest, LayoutCentresTheButtonAndKnob)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> knob, button;
    };
    // The button is 40 px wide with a 6 px gap before the knob, which grows to 104 px at most. At
    // 200 px they take 150, leaving 25 on each side. The button is centred in height: (100 - 24) /
    // 2 is 38.
    const Case cases[] = {
        // Below 102 px the knob narrows rather than running past the control's edge.
        {90, 100, {46, 0, 44, 100}, {0, 38, 40, 24}},   {103, 100, {46, 0, 56, 100}, {0, 38, 40, 24}},
        {104, 80, {47, 0, 56, 80}, {1, 28, 40, 24}},    {120, 100, {47, 0, 72, 100}, {1, 38, 40, 24}},
        {151, 100, {47, 0, 103, 100}, {1, 38, 40, 24}}, {200, 100, {71, 0, 104, 100}, {25, 38, 40, 24}},
    };
    DelayTimeControl control(processor.apvts, "slot0_k0", "slot0_s0");
    for (const auto& c : cases)
    {
        control.setBounds(0, 0, c.w, c.h);
        EXPECT_EQ(control.getKnob().getBounds(), c.knob) << c.w << "x" << c.h;
        EXPECT_EQ(control.getSyncButton().getBounds(), c.button) << c.w << "x" << c.h;
    }
}

TEST(DelayTimeControlGear, EachBuiltInDelayNamesItsTimeParameters)
{
    // Gear without delay times gives an empty list, even when its id contains the word time.
    const std::pair<const char*, juce::StringArray> cases[] = {
        {"builtin.delay", {"time"}},
        {"builtin.delay.tape", {"time"}},
        {"builtin.delay.pingpong", {"timeL", "timeR"}},
        {"builtin.reverb.hall", {}},
        {"nam:time", {}},
    };
    for (const auto& [id, times] : cases)
        EXPECT_EQ(DelayTimeControl::timeParameterIds(id), times) << id;
}

// The ping-pong delay's two times share one toggle: both read as note values while synced and as
// times while free, and text typed into either reaches its own parameter.
TEST_F(DelayTimeControlTest, EveryTimeKnobFollowsTheOneToggle)
{
    auto* timeR = processor.apvts.getParameter("slot0_k1");
    time->setValueNotifyingHost(0.3f);
    timeR->setValueNotifyingHost(0.45f);
    sync->setValueNotifyingHost(1.0f);
    DelayTimeControl control(processor.apvts, {{"Time L", "slot0_k0", 0.3f}, {"Time R", "slot0_k1", 0.45f}},
                             "slot0_s0");
    ASSERT_EQ(control.getNumKnobs(), 2);
    EXPECT_EQ(control.getKnob(0).getNameLabel().getText(), "Time L");
    EXPECT_EQ(control.getKnob(1).getNameLabel().getText(), "Time R");
    // Reads the value boxes, so it also shows that both are refreshed when the shared toggle
    // changes.
    const auto text = [&](int k) { return valueBox(control.getKnob(k).getSlider()).getText(); };
    EXPECT_EQ(text(0), "1/32D");
    EXPECT_EQ(text(1), "1/16D");
    EXPECT_EQ(control.getKnob(1).getSlider().getInterval(), 0.05);

    sync->setValueNotifyingHost(0.0f);
    control.timerCallback();
    EXPECT_EQ(text(0), "181 ms");
    EXPECT_EQ(text(1), "406 ms");
    EXPECT_EQ(control.getKnob(0).getSlider().getInterval(), 0.01);

    valueBox(control.getKnob(1).getSlider()).setText("250", juce::sendNotificationSync);
    // sqrt(249 / 1999) is about 0.353 and the knob steps by 0.01, hence the wide tolerance. The
    // left time must not move.
    EXPECT_NEAR(timeR->getValue(), std::sqrt(249.0 / 1999.0), 0.01);
    EXPECT_NEAR(time->getValue(), 0.3, 1e-6);

    sorvane::test::click(control.getSyncButton(), {5, 5});
    EXPECT_EQ(sync->getValue(), 1.0f);
}

TEST_F(DelayTimeControlTest, TwoKnobsSitBesideTheToggleOrBelowItWhenNarrow)
{
    struct Case
    {
        int w;
        juce::Rectangle<int> left, right, button;
        int extra;
    };
    // Beside the toggle, two knobs of at least 56 px need 40 + 6 + 112 = 158 px. One pixel less
    // stacks them under the 24 px button and its 6 px gap, which is the extra height of 30. An odd
    // width gives its spare pixel to the right knob: 157 splits into 78 and 79.
    const Case cases[] = {
        {300, {69, 0, 104, 100}, {173, 0, 104, 100}, {23, 38, 40, 24}, 0}, // beside, knobs at their widest
        {158, {46, 0, 56, 100}, {102, 0, 56, 100}, {0, 38, 40, 24}, 0},    // beside, just
        {157, {0, 30, 78, 70}, {78, 30, 79, 70}, {58, 0, 40, 24}, 30},     // stacked below the toggle
        {97, {0, 30, 48, 70}, {48, 30, 49, 70}, {28, 0, 40, 24}, 30},
    };
    DelayTimeControl control(processor.apvts, {{"Time L", "slot0_k0", 0.3f}, {"Time R", "slot0_k1", 0.45f}},
                             "slot0_s0");
    DelayTimeControl single(processor.apvts, "slot0_k0", "slot0_s0");
    for (const auto& c : cases)
    {
        control.setBounds(0, 0, c.w, 100);
        EXPECT_EQ(control.getKnob(0).getBounds(), c.left) << c.w;
        EXPECT_EQ(control.getKnob(1).getBounds(), c.right) << c.w;
        EXPECT_EQ(control.getSyncButton().getBounds(), c.button) << c.w;
        EXPECT_EQ(control.extraHeightFor(c.w), c.extra) << c.w;
        // A single knob narrows instead of stacking, so it asks for no extra height at these same
        // widths.
        EXPECT_EQ(single.extraHeightFor(c.w), 0) << c.w;
    }
}
