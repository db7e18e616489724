/*
 * Carries a parameter change to the message thread through one atomic flag, so several changes
 * between two ticks collapse into one.
 */
#include "ui/chain/SlotCountWatch.h"

namespace halvek
{
namespace
{
constexpr int pollHz = 20;
} // namespace

SlotCountWatch::SlotCountWatch(juce::AudioProcessorValueTreeState* s, std::function<void()> p)
    : state(s), poll(std::move(p))
{
    if (state != nullptr)
        state->addParameterListener(parameterId, this);
    startTimerHz(pollHz);
}

SlotCountWatch::~SlotCountWatch()
{
    stopTimer();
    if (state != nullptr)
        state->removeParameterListener(parameterId, this);
}

void SlotCountWatch::parameterChanged(const juce::String& parameterID, float)
{
    if (parameterID == parameterId)
        changed.store(true);
}

void SlotCountWatch::timerCallback()
{
    // Called on each tick, changed or not; the owner learns of a change through takeChange().
    if (poll)
        poll();
}
} // namespace halvek
