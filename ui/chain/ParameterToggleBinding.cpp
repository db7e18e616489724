/*
 * Binds the button once in the constructor, after which refresh carries the parameter to the
 * button and buttonClicked carries a click back; an unbound object does nothing in either
 * direction.
 */
#include "ui/chain/ParameterToggleBinding.h"

namespace halvek
{
ParameterToggleBinding::ParameterToggleBinding(juce::Button& b, juce::AudioProcessorValueTreeState* state,
                                               const juce::String& id)
    : button(b)
{
    if (state == nullptr || id.isEmpty())
        return;
    parameter = state->getParameter(id);
    value = state->getRawParameterValue(id);
    // Both pointers are set or neither is, so a non-null parameter also tells the destructor that
    // the listener was added.
    if (parameter == nullptr || value == nullptr)
    {
        parameter = nullptr;
        value = nullptr;
        return;
    }
    button.addListener(this);
    refresh();
}

ParameterToggleBinding::~ParameterToggleBinding()
{
    if (parameter != nullptr)
        button.removeListener(this);
}

bool ParameterToggleBinding::parameterIsOn() const
{
    return value == nullptr || value->load() > 0.5f;
}

bool ParameterToggleBinding::refresh()
{
    if (parameter == nullptr)
        return false;
    const bool on = parameterIsOn();
    if (button.getToggleState() == on)
        return false;
    // With a notification this would reach buttonClicked and write the host's own change back as a
    // user gesture.
    button.setToggleState(on, juce::dontSendNotification);
    return true;
}

void ParameterToggleBinding::buttonClicked(juce::Button*)
{
    // The button has already toggled itself; the parameter follows it.
    const float target = button.getToggleState() ? 1.0f : 0.0f;
    // Skips an empty gesture when the parameter already holds the value. The parameter cannot be
    // null here, as the listener is added only when bound.
    if (parameter->getValue() == target)
        return;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(target);
    parameter->endChangeGesture();
}
} // namespace halvek
