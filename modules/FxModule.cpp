/*
 * Handles the parameters and gains that built-in effects share, leaving the sound itself to a
 * subclass through prepareFx(), processFx(), resetFx() and applyParam(). A change arrives by index
 * or by full id, is stored normalised, and reaches applyParam() as a plain value. The constructor
 * only stores defaults, so prepare() has to run before the first block to size the effect and push
 * the stored values into it. process() then runs processFx() between the input and output gains,
 * which are set through setParameterById() alone.
 */
#include "modules/FxModule.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace halvek
{
namespace
{
// Built once at load so that matching a full id on the audio thread builds no strings.
const juce::String inputGainParamId { "input_gain" };
const juce::String outputGainParamId { "output_gain" };

enum class Kind
{
    Knob,
    Switch,
    Button
};

Kind kindOf(const FxParamSpec& spec)
{
    if (spec.kind == "switch")
        return Kind::Switch;
    if (spec.kind == "button")
        return Kind::Button;
    return Kind::Knob;
}

// std::nearbyint under the default rounding mode takes halves to even.
float roundHalfEven(float v) { return std::nearbyint(v); }
} // namespace

// Inverse of denormalise(), so a default survives the round trip. A knob from 20 to 220 with
// default 70 and skew 2 gives t = 50 / 200 = 0.25, stored as 0.25 to the power 1/2 = 0.5;
// denormalise() squares that back to 0.25 and returns 70.
float FxModule::normalisedDefault(const FxParamSpec& spec)
{
    switch (kindOf(spec))
    {
        case Kind::Switch:
            return spec.defaultValue > 0.5f ? 1.0f : 0.0f;
        case Kind::Button:
        {
            const int n = spec.choices.size();
            // With fewer than two choices n - 1 would be zero or negative, so the division below
            // needs this exit.
            if (n < 2)
                return 0.0f;
            const float k = juce::jlimit(0.0f, (float) (n - 1), roundHalfEven(spec.defaultValue));
            return k / (float) (n - 1);
        }
        case Kind::Knob:
        default:
        {
            // An empty range would divide by zero; denormalise() returns min for it whatever the
            // stored value.
            if (spec.max == spec.min)
                return 0.0f;
            float t = juce::jlimit(0.0f, 1.0f, (spec.defaultValue - spec.min) / (spec.max - spec.min));
            if (spec.skew != 1.0f && t > 0.0f)
                t = std::pow(t, 1.0f / spec.skew);
            return t;
        }
    }
}

float FxModule::denormalise(const FxParamSpec& spec, float v)
{
    const auto kind = kindOf(spec);
    if (kind == Kind::Switch)
        return v > 0.5f ? 1.0f : 0.0f;
    // Clamping comes before the skew because pow of a negative number with a fractional exponent
    // is NaN.
    v = juce::jlimit(0.0f, 1.0f, v);
    if (kind == Kind::Button)
    {
        const int n = spec.choices.size();
        if (n < 2)
            return 0.0f;
        // Each choice owns the stored values nearest to it: with four choices, 0.6 gives 3 * 0.6 =
        // 1.8 and selects index 2.
        return juce::jlimit(0.0f, (float) (n - 1), roundHalfEven((float) (n - 1) * v));
    }
    if (spec.skew != 1.0f)
        v = std::pow(v, spec.skew);
    return spec.min + (spec.max - spec.min) * v;
}

// A value of 0.75 gives 40 * 0.75 - 20 = 10 dB, a factor of about 3.16. The law jumps at the
// bottom: exactly 0 mutes, while the smallest value above it is already about -20 dB, a factor of
// 0.1.
float FxModule::gainFromValue(float value)
{
    const float v = juce::jlimit(0.0f, 1.0f, value);
    if (v == 0.0f)
        return 0.0f;
    return std::pow(10.0f, (40.0f * v - 20.0f) / 20.0f);
}

juce::String FxModule::displayFormatForUnit(const juce::String& unit)
{
    if (unit == "ms")
        return "%.0f";
    if (unit == "s")
        return "%.1f";
    return "%.2f";
}

// The size of values is read from the specs member, not the moved-from argument; this relies on
// the header declaring specs before values, since members initialise in declaration order.
// applyParam() cannot be called from here because the subclass does not exist yet.
FxModule::FxModule(juce::String moduleId, juce::String displayName, juce::String categoryWord, int typeCode,
                   std::vector<FxParamSpec> parameterSpecs)
    : id(std::move(moduleId)), name(std::move(displayName)), category(std::move(categoryWord)), type(typeCode),
      specs(std::move(parameterSpecs)), values(new std::atomic<float>[specs.size()])
{
    for (size_t i = 0; i < specs.size(); ++i)
        values[i].store(normalisedDefault(specs[i]), std::memory_order_relaxed);

    manifest.id = id;
    manifest.name = name;
    manifest.type = category;
    manifest.has_param_model = false;
    for (const auto& spec : specs)
    {
        ZolxFile::Parameter p;
        p.id = spec.id;
        p.name = spec.label;
        p.type = spec.kind;
        p.min = spec.min;
        p.max = spec.max;
        // The default is normalised while min and max stay plain, so a reader of the manifest must
        // not compare them directly.
        p.default_value = normalisedDefault(spec);
        p.step = 0.01f;
        p.unit = spec.unit;
        p.hint = spec.hint;
        p.skew_factor = spec.skew;
        p.display_format = displayFormatForUnit(spec.unit);
        if (kindOf(spec) == Kind::Switch)
            p.options = juce::StringArray { "Off", "On" };
        else if (kindOf(spec) == Kind::Button)
            p.options = spec.choices;
        p.category = {};
        p.onehot_num = 1;
        p.kind = ZolxFile::ParameterKind::Logic;
        manifest.model_parameters.add(p);
    }
}

void FxModule::prepare(int maxBlockSize, double newSampleRate)
{
    // Written as a negated comparison so that NaN is turned away together with zero and negative
    // rates; the previous preparation then stays in force.
    if (! (newSampleRate > 0.0))
        return;
    sampleRate.store(newSampleRate, std::memory_order_relaxed);
    prepareFx(juce::jmax(maxBlockSize, 1), newSampleRate);
    resetFx();
    // Parameters go in last, once the effect knows its sample rate and has been cleared. Values
    // set before this call are applied again here, so none is lost.
    for (int i = 0; i < (int) specs.size(); ++i)
        applyIndex(i);
}

void FxModule::process(float** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0 || channels[0] == nullptr)
        return;

    // The processor flushes denormals for its own block, but modules also run on the gain-match
    // thread and in tools; decaying tails must not fall into denormals there either.
    juce::ScopedNoDenormals noDenormals;

    float* left = channels[0];
    // With one channel, or a null second one, both pointers name the same buffer. The gain steps
    // compare them so that a mono buffer is not multiplied twice, which would turn a gain of 2
    // into 4.
    float* right = (numChannels >= 2 && channels[1] != nullptr) ? channels[1] : left;

    const float in = inputGain.load(std::memory_order_relaxed);
    if (in != 1.0f)
    {
        juce::FloatVectorOperations::multiply(left, in, numSamples);
        if (right != left)
            juce::FloatVectorOperations::multiply(right, in, numSamples);
    }

    processFx(left, right, numSamples);

    const float out = outputGain.load(std::memory_order_relaxed);
    if (out != 1.0f)
    {
        juce::FloatVectorOperations::multiply(left, out, numSamples);
        if (right != left)
            juce::FloatVectorOperations::multiply(right, out, numSamples);
    }

    // Channels past the second take no part in the effect; they receive the finished left signal,
    // output gain included.
    for (int ch = 2; ch < numChannels; ++ch)
        if (channels[ch] != nullptr && channels[ch] != left)
            juce::FloatVectorOperations::copy(channels[ch], left, numSamples);
}

juce::StringArray FxModule::getParameterNames() const
{
    juce::StringArray names;
    for (const auto& spec : specs)
        names.add(spec.label);
    return names;
}

int FxModule::getNumParameters() const
{
    return (int) specs.size();
}

// The value is normalised for every kind, buttons included, and an index out of range is ignored.
void FxModule::setParameter(int index, float value)
{
    if (index < 0 || index >= (int) specs.size())
        return;
    values[(size_t) index].store(juce::jlimit(0.0f, 1.0f, value), std::memory_order_relaxed);
    applyIndex(index);
}

float FxModule::getParameter(int index) const
{
    if (index < 0 || index >= (int) specs.size())
        return 0.0f;
    return values[(size_t) index].load(std::memory_order_relaxed);
}

void FxModule::applyIndex(int index)
{
    if (index < 0 || index >= (int) specs.size())
        return;
    const auto& spec = specs[(size_t) index];
    applyParam(spec, denormalise(spec, values[(size_t) index].load(std::memory_order_relaxed)));
}

// Knobs and switches take a normalised value here, but a button takes its choice index. For a
// button with three choices, 1.0 selects index 1 and is stored as 1 / 2 = 0.5, whereas
// setParameter() with 1.0 would select the last choice, index 2.
void FxModule::setParameterById(const juce::String& fullId, float value)
{
    for (size_t i = 0; i < specs.size(); ++i)
    {
        const auto& spec = specs[i];
        if (!isFullParameterId(fullId, manifest, spec.id))
            continue;
        if (kindOf(spec) == Kind::Button)
        {
            const int n = spec.choices.size();
            // A button's full-id value is its choice index, rounded halves away from zero.
            const float k = juce::jlimit(0.0f, (float) juce::jmax(n - 1, 0), std::round(value));
            // Stored as a fraction so that applyIndex() recovers the same k when prepare() runs
            // again.
            values[i].store(n < 2 ? 0.0f : k / (float) (n - 1), std::memory_order_relaxed);
            applyParam(spec, k);
        }
        else
        {
            values[i].store(juce::jlimit(0.0f, 1.0f, value), std::memory_order_relaxed);
            applyIndex((int) i);
        }
        return;
    }

    // The gains are tried only after no spec matched, and an id that matches nothing is ignored.
    // They are not among the specs, so getNumParameters() does not count them.
    if (isFullParameterId(fullId, manifest, inputGainParamId))
        inputGain.store(gainFromValue(value), std::memory_order_relaxed);
    else if (isFullParameterId(fullId, manifest, outputGainParamId))
        outputGain.store(gainFromValue(value), std::memory_order_relaxed);
}
} // namespace halvek
