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
constexpr double longestMs = 2000.0;
static_assert(std::atomic<int>::is_always_lock_free);
} // namespace

DelayTimeControl::DelayTimeControl(juce::AudioProcessorValueTreeState& s, const juce::String& time,
                                   const juce::String& sync)
    : state(&s), timeId(time), syncId(sync), timeKnob("Time", 0.0f, 1.0f, defaultTime)
{
    addAndMakeVisible(timeKnob);

    syncButton.onClick = [this]
    {
        if (auto* parameter = state->getParameter(syncId))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost(parameter->convertTo0to1(syncButton.getToggleState() ? 1.0f : 0.0f));
            parameter->endChangeGesture();
        }
    };
    addAndMakeVisible(syncButton);

    if (state->getParameter(timeId) != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(*state, timeId,
                                                                                            timeKnob.getSlider());
    installKnobText();

    syncValue = state->getRawParameterValue(syncId);
    state->addParameterListener(syncId, this);
    applySyncState(isSynced());
    startTimerHz(30);
}

DelayTimeControl::~DelayTimeControl()
{
    stopTimer();
    state->removeParameterListener(syncId, this);
    attachment.reset();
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
    if (ms < 1.0)
        return 0.0;
    return juce::jlimit(0.0, 1.0, std::sqrt((juce::jmin(ms, longestMs) - 1.0) / (longestMs - 1.0)));
}

void DelayTimeControl::installKnobText()
{
    auto& slider = timeKnob.getSlider();
    slider.textFromValueFunction = [this](double value) { return timeText(value, isSynced()); };
    slider.valueFromTextFunction = [this](const juce::String& text)
    { return timeFromText(text, isSynced(), timeKnob.getSlider().getValue()); };
    slider.updateText();
}

void DelayTimeControl::parameterChanged(const juce::String& parameterId, float newValue)
{
    if (parameterId == syncId)
        pendingSync.store(newValue > 0.5f ? 1 : 0);
}

void DelayTimeControl::timerCallback()
{
    const int pending = pendingSync.exchange(-1);
    if (pending >= 0)
        applySyncState(pending == 1);
}

void DelayTimeControl::applySyncState(bool synced)
{
    syncButton.setToggleState(synced, juce::dontSendNotification);
    auto& slider = timeKnob.getSlider();
    slider.setRange(0.0, 1.0, synced ? syncedInterval : freeInterval);
    // The note grid moved the knob without telling the parameter: leaving sync, the knob takes the
    // time the delay plays again.
    if (auto* time = state->getRawParameterValue(timeId); time != nullptr && !synced)
        slider.setValue(time->load(), juce::dontSendNotification);
    slider.updateText();
    timeKnob.repaint();
}

void DelayTimeControl::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int knobWidth = w < 104 ? 56 : (w < 152 ? w - 48 : 104);
    const int x0 = juce::jmax(0, (w - knobWidth - buttonSpace) / 2);
    timeKnob.setBounds(x0 + buttonSpace, 0, knobWidth, h);
    syncButton.setBounds(x0, (h - 36) / 2 + 6, buttonWidth, buttonHeight);
}
} // namespace halvek
