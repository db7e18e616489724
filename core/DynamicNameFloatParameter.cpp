/*
 * Keeps a parameter's value as a 0..1 number in an atomic and converts to plain units only at the
 * edges: defaults and typed text go in through normalisedWithin, and display text comes out
 * through the range. The name takes a separate path, where both the setter and the host's query go
 * through displayNameLock.
 */
#include "core/DynamicNameFloatParameter.h"

#include "core/TypedNumber.h"

float normalisedWithin(const juce::NormalisableRange<float>& range, float plainValue)
{
    return range.convertTo0to1(juce::jlimit(range.start, range.end, plainValue));
}

DynamicNameFloatParameter::DynamicNameFloatParameter(const juce::ParameterID& parameterId, const juce::String& name,
                                                     juce::NormalisableRange<float> r, float defaultPlainValue,
                                                     const juce::String& l)
    : juce::RangedAudioParameter(parameterId, name, juce::AudioProcessorParameterWithIDAttributes()),
      displayName(name),
      range(std::move(r)),
      label(l)
{
    // Reads the member range, because r has already been moved from.
    defaultValue = normalisedWithin(range, defaultPlainValue);
    value.store(defaultValue);
}

void DynamicNameFloatParameter::setDisplayName(const juce::String& newName)
{
    juce::String old;
    {
        const juce::SpinLock::ScopedLockType lock(displayNameLock);
        old = std::exchange(displayName, newName);
    }
    // `old` releases its text outside the lock.
}

juce::String DynamicNameFloatParameter::getDisplayName() const
{
    const juce::SpinLock::ScopedLockType lock(displayNameLock);
    return displayName;
}

// Relaxed order is enough: the value stands alone and no other data is published through it.
float DynamicNameFloatParameter::getValue() const { return value.load(std::memory_order_relaxed); }
void DynamicNameFloatParameter::setValue(float newValue) { value.store(newValue, std::memory_order_relaxed); }
float DynamicNameFloatParameter::getDefaultValue() const { return defaultValue; }

juce::String DynamicNameFloatParameter::getName(int maximumStringLength) const
{
    // The cut works on a copy taken under the lock, and a negative length gives an empty name.
    return getDisplayName().substring(0, juce::jmax(0, maximumStringLength));
}

juce::String DynamicNameFloatParameter::getLabel() const { return label; }

int DynamicNameFloatParameter::getNumSteps() const
{
    // Both ends count as steps: 0 to 10 in steps of 0.5 gives 20 + 1 = 21.
    if (range.interval > 0.0f)
        return (int) ((range.end - range.start) / range.interval) + 1;
    return juce::AudioProcessor::getDefaultNumParameterSteps();
}

bool DynamicNameFloatParameter::isDiscrete() const { return range.interval > 0.0f; }

juce::String DynamicNameFloatParameter::getText(float normalisedValue, int) const
{
    const float plain = range.convertFrom0to1(juce::jlimit(0.0f, 1.0f, normalisedValue));
    // Steps of 1 or more show whole numbers; finer or continuous ranges show two decimals.
    if (range.interval >= 1.0f)
        return juce::String(juce::roundToInt(plain));
    return juce::String(plain, 2);
}

float DynamicNameFloatParameter::getValueForText(const juce::String& text) const
{
    // Out-of-range entries are clamped: 15 typed into a 0 to 10 range returns 1.0.
    return normalisedWithin(range, (float) typedNumber(text));
}

const juce::NormalisableRange<float>& DynamicNameFloatParameter::getNormalisableRange() const { return range; }
