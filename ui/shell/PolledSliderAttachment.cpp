/*
 * Couples a slider to a parameter over two one-way paths. A slider edit is converted to 0..1 and
 * sent to the host at once; a parameter change either moves the slider directly on the message
 * thread or sets an atomic flag that the shared poller collects on its next tick. While a
 * parameter value is being shown, ignoreCallbacks keeps the slider's synchronous notification from
 * being written back. The constructor registers with slider, parameter and poller last, and the
 * destructor undoes all three.
 */
#include "ui/shell/PolledSliderAttachment.h"

#include <algorithm>
#include <vector>

namespace halvek
{
// Message thread only. Attachments come and go while the timer calls them (a slider's change may
// rebuild a panel): the pass goes by position and steps back over those removed behind it.
class PolledSliderAttachment::Poller : private juce::Timer
{
public:
    void add(PolledSliderAttachment& attachment)
    {
        attachments.push_back(&attachment);
        if (!isTimerRunning())
            startTimerHz(refreshHz);
    }

    void remove(PolledSliderAttachment& attachment)
    {
        const auto found = std::find(attachments.begin(), attachments.end(), &attachment);
        if (found == attachments.end())
            return;
        // With next at 3, removing position 1 moves the attachment due next from 3 to 2, so next
        // follows it; otherwise the pass would skip one. An attachment that goes during its own
        // refresh is already behind next and is counted the same way.
        if ((size_t) (found - attachments.begin()) < next)
            --next;
        attachments.erase(found);
        if (attachments.empty())
            stopTimer();
    }

private:
    void timerCallback() override
    {
        for (next = 0; next < attachments.size();)
            attachments[next++]->refresh();
    }

    std::vector<PolledSliderAttachment*> attachments;
    size_t next = 0; // the position the pass refreshes next
};

PolledSliderAttachment::PolledSliderAttachment(juce::AudioProcessorValueTreeState& state,
                                               const juce::String& parameterId, juce::Slider& s)
    : slider(s), parameter(state.getParameter(parameterId)), undoManager(state.undoManager)
{
    if (parameter == nullptr)
        return;
    auto& param = *parameter;
    slider.valueFromTextFunction = [&param](const juce::String& text)
    { return (double) param.convertFrom0to1(param.getValueForText(text)); };
    slider.textFromValueFunction = [&param](double value)
    { return param.getText(param.convertTo0to1((float) value), 0); };
    slider.setDoubleClickReturnValue(true, param.convertFrom0to1(param.getDefaultValue()));

    // The slider moves in the parameter's own steps and skew, over whatever range it is given.
    const auto range = param.getNormalisableRange();
    // Only the ends are replaced in the copy, so the interval and skew stay the parameter's own.
    const auto over = [range](double start, double end)
    {
        auto r = range;
        r.start = (float) start;
        r.end = (float) end;
        return r;
    };
    juce::NormalisableRange<double> sliderRange {
        (double) range.start, (double) range.end,
        [over](double start, double end, double v) { return (double) over(start, end).convertFrom0to1((float) v); },
        [over](double start, double end, double v) { return (double) over(start, end).convertTo0to1((float) v); },
        [over](double start, double end, double v) { return (double) over(start, end).snapToLegalValue((float) v); }
    };
    // The constructor that takes functions leaves these three at their defaults, so they are
    // copied by hand.
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange(sliderRange);

    // Shown before the listeners are added. The explicit valueChanged lets a slider subclass react
    // even when setValue found the value unchanged.
    showParameterValue();
    slider.valueChanged();
    slider.addListener(this);
    param.addListener(this);
    poller->add(*this);
}

PolledSliderAttachment::~PolledSliderAttachment()
{
    if (parameter == nullptr)
        return;
    poller->remove(*this);
    parameter->removeListener(this);
    slider.removeListener(this);
}

void PolledSliderAttachment::parameterValueChanged(int, float)
{
    // Any thread, the host's audio thread included: nothing but a flag, unless this is the message
    // thread, where the slider follows at once.
    if (juce::Thread::getCurrentThreadId() == messageThread)
    {
        changed.store(false, std::memory_order_relaxed);
        showParameterValue();
        return;
    }
    changed.store(true, std::memory_order_release);
}

void PolledSliderAttachment::refresh()
{
    // The exchange clears the flag before the value is read, so a change arriving in between sets
    // it again and is shown on the following tick.
    if (parameter != nullptr && changed.exchange(false, std::memory_order_acq_rel))
        showParameterValue();
}

void PolledSliderAttachment::showParameterValue()
{
    const juce::ScopedValueSetter<bool> quiet(ignoreCallbacks, true);
    slider.setValue(parameter->convertFrom0to1(parameter->getValue()), juce::sendNotificationSync);
}

void PolledSliderAttachment::sliderValueChanged(juce::Slider*)
{
    if (ignoreCallbacks || parameter == nullptr)
        return;
    const float normalised = parameter->convertTo0to1((float) slider.getValue());
    if (parameter->getValue() != normalised)
        parameter->setValueNotifyingHost(normalised);
}

void PolledSliderAttachment::sliderDragStarted(juce::Slider*)
{
    if (parameter == nullptr)
        return;
    // A new transaction for each drag groups the drag's changes into one undo step.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    parameter->beginChangeGesture();
}

void PolledSliderAttachment::sliderDragEnded(juce::Slider*)
{
    if (parameter != nullptr)
        parameter->endChangeGesture();
}
} // namespace halvek
