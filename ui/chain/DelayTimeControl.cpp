/*
 * Ties one or more time knobs and a sync toggle to a slot's host parameters. Knob values travel
 * through polled attachments, while a click on the toggle writes the sync parameter directly. Sync
 * changes come back through parameterChanged, which leaves them in an atomic for the timer to
 * apply on the message thread. Applying one switches the knobs' step size and refreshes their
 * text, which is worked out from the sync parameter each time it is needed.
 */
#include "ui/chain/DelayTimeControl.h"

#include "core/TypedNumber.h"
#include "modules/fx/TempoSync.h"

#include <cmath>

namespace halvek
{
namespace
{
constexpr float defaultTime = 0.4178f; // 350 ms
constexpr double freeInterval = 0.01;
constexpr double syncedInterval = 0.05; // one step per note value
constexpr int buttonWidth = 40;
constexpr int buttonHeight = 24;
constexpr int buttonSpace = 46;
constexpr int widestKnob = 104;
constexpr int narrowestKnob = 56;
constexpr int stackedButtonRoom = 30; // the toggle's row above stacked knobs
constexpr double longestMs = 2000.0;
// parameterChanged stores to this type on the audio thread, where a hidden lock could stall
// playback.
static_assert(std::atomic<int>::is_always_lock_free);
} // namespace

DelayTimeControl::DelayTimeControl(juce::AudioProcessorValueTreeState& s, const juce::String& time,
                                   const juce::String& sync)
    : DelayTimeControl(s, std::vector<TimeKnob>{{"Time", time, defaultTime}}, sync)
{
}

DelayTimeControl::DelayTimeControl(juce::AudioProcessorValueTreeState& s, const std::vector<TimeKnob>& timeKnobs,
                                   const juce::String& sync)
    : state(&s), syncId(sync)
{
    for (const auto& k : timeKnobs)
    {
        Knob made;
        made.parameterId = k.parameterId;
        made.knob = std::make_unique<ParameterKnob>(k.name, 0.0f, 1.0f, k.defaultValue);
        addAndMakeVisible(*made.knob);
        // Moving the entry leaves the ParameterKnob at its heap address, so slider references
        // taken later stay valid.
        knobs.push_back(std::move(made));
    }

    syncButton.onClick = [this]
    {
        if (auto* parameter = state->getParameter(syncId))
        {
            // The gesture pair lets the host record the click as one complete edit.
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost(parameter->convertTo0to1(syncButton.getToggleState() ? 1.0f : 0.0f));
            parameter->endChangeGesture();
        }
    };
    addAndMakeVisible(syncButton);

    // A knob whose parameter is not in the tree stays visible but unattached.
    for (auto& k : knobs)
        if (state->getParameter(k.parameterId) != nullptr)
            k.attachment = std::make_unique<PolledSliderAttachment>(*state, k.parameterId,
                                                                                                  k.knob->getSlider());
    installKnobText();

    syncValue = state->getRawParameterValue(syncId);
    // Listening starts before the initial state is applied, so a change arriving in between waits
    // in pendingSync for the first tick.
    state->addParameterListener(syncId, this);
    applySyncState(isSynced());
    startTimerHz(30);
}

DelayTimeControl::~DelayTimeControl()
{
    stopTimer();
    // After this the state no longer calls into the object. The attachments then go while their
    // sliders and the state still exist.
    state->removeParameterListener(syncId, this);
    for (auto& k : knobs)
        k.attachment.reset();
}

juce::StringArray DelayTimeControl::timeParameterIds(const juce::String& moduleId)
{
    if (moduleId == "builtin.delay" || moduleId == "builtin.delay.tape")
        return {"time"};
    if (moduleId == "builtin.delay.pingpong")
        return {"timeL", "timeR"};
    return {};
}

bool DelayTimeControl::isSynced() const
{
    return syncValue != nullptr && syncValue->load() > 0.5f;
}

juce::String DelayTimeControl::timeText(double value, bool synced)
{
    const float v = (float) juce::jlimit(0.0, 1.0, value);
    if (synced)
        return syncDivisionNames()[syncIndexFromValue(v)];
    return ParameterKnob::DisplayMapping::millisecondsText(delayMsFromValue(v));
}

double DelayTimeControl::timeFromText(const juce::String& text, bool synced, double current)
{
    const auto t = text.trim();
    if (synced)
    {
        const auto& names = syncDivisionNames();
        for (int i = 0; i < names.size(); ++i)
            if (names[i].equalsIgnoreCase(t))
                return i / (double) (names.size() - 1);
        return current;
    }
    const double number = typedNumber(t.retainCharacters("0123456789.").trim());
    const bool seconds = t.containsIgnoreCase("s") && !t.containsIgnoreCase("ms");
    const double ms = seconds ? number * 1000.0 : number;
    // Also keeps the square root below from getting a negative argument.
    if (ms < 1.0)
        return 0.0;
    // The square-root curve gives short times more of the knob's travel. 350 ms gives sqrt(349 /
    // 1999), about 0.4178, which is the default position; 2000 ms or more gives 1.
    return juce::jlimit(0.0, 1.0, std::sqrt((juce::jmin(ms, longestMs) - 1.0) / (longestMs - 1.0)));
}

void DelayTimeControl::installKnobText()
{
    for (auto& k : knobs)
    {
        auto& slider = k.knob->getSlider();
        // The mode is asked for on each call, so these functions need no reinstalling when sync
        // changes.
        slider.textFromValueFunction = [this](double value) { return timeText(value, isSynced()); };
        slider.valueFromTextFunction = [this, &slider](const juce::String& text)
        { return timeFromText(text, isSynced(), slider.getValue()); };
        slider.updateText();
    }
}

void DelayTimeControl::parameterChanged(const juce::String& parameterId, float newValue)
{
    if (parameterId == syncId)
        pendingSync.store(newValue > 0.5f ? 1 : 0);
}

void DelayTimeControl::timerCallback()
{
    // Taking and clearing in one step means a change arriving meanwhile is kept for the next tick.
    // Several changes between two ticks collapse into the latest.
    const int pending = pendingSync.exchange(-1);
    if (pending >= 0)
        applySyncState(pending == 1);
}

void DelayTimeControl::applySyncState(bool synced)
{
    // Sent without notification, so following the host does not write the parameter back to it.
    syncButton.setToggleState(synced, juce::dontSendNotification);
    for (auto& k : knobs)
    {
        auto& slider = k.knob->getSlider();
        // The step has to change before the value is set below: on the synced grid, 0.42 would
        // snap to 0.40.
        slider.setRange(0.0, 1.0, synced ? syncedInterval : freeInterval);
        // The note grid moved the knob without telling the parameter: leaving sync, the knob takes
        // the time the delay plays again.
        if (auto* time = state->getRawParameterValue(k.parameterId); time != nullptr && !synced)
            slider.setValue(time->load(), juce::dontSendNotification);
        // Needed even when the value stays the same, because 0.40 lies on both grids but reads as
        // a time in one mode and a note in the other.
        slider.updateText();
        k.knob->repaint();
    }
}

bool DelayTimeControl::stacks(int width) const
{
    // One knob always fits beside the toggle; more knobs go below it once they would get narrower
    // than a knob can show its value in.
    const int n = (int) knobs.size();
    // Two knobs need 46 + 2 * 56 = 158, so they stack at 157 and sit beside the toggle at 158.
    return n > 1 && width - buttonSpace < n * narrowestKnob;
}

int DelayTimeControl::extraHeightFor(int width) const
{
    return stacks(width) ? stackedButtonRoom : 0;
}

void DelayTimeControl::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int n = (int) knobs.size();
    if (n == 0)
        return;
    if (stacks(w))
    {
        syncButton.setBounds((w - buttonWidth) / 2, 0, buttonWidth, buttonHeight);
        for (int k = 0; k < n; ++k)
        {
            // Each cell ends where the next begins, so rounding leaves no gap: two knobs in 101
            // get 50 and 51.
            const int x = k * w / n;
            knobs[(size_t) k].knob->setBounds(x, stackedButtonRoom, (k + 1) * w / n - x, h - stackedButtonRoom);
        }
        return;
    }
    // Never past the control's right edge: a rack column of eight is narrower than toggle and knob.
    const int knobWidth =
        n == 1 ? juce::jmin(w < 104 ? 56 : (w < 152 ? w - 48 : widestKnob), juce::jmax(0, w - buttonSpace))
               : juce::jmin(widestKnob, juce::jmax(0, (w - buttonSpace) / n));
    // Centres toggle and knobs as one group. One knob in a width of 200 is 104 wide, so x0 is 25
    // and the knob spans 71 to 175. At 90 the knob is cut from 56 to 44 and x0 is 0.
    const int x0 = juce::jmax(0, (w - n * knobWidth - buttonSpace) / 2);
    for (int k = 0; k < n; ++k)
        knobs[(size_t) k].knob->setBounds(x0 + buttonSpace + k * knobWidth, 0, knobWidth, h);
    // Works out to the vertical middle for a toggle 24 high: a height of 100 gives y = 38, with 38
    // left below.
    syncButton.setBounds(x0, (h - 36) / 2 + 6, buttonWidth, buttonHeight);
}
} // namespace halvek
