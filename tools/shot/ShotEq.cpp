#include "ShotEq.h"

#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"

namespace sorvane::shot
{
void setPlainValue(SorvaneAudioProcessor& processor, const juce::String& id, float plain)
{
    if (auto* parameter = processor.apvts.getParameter(id))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
}

void shapeEqBands(SorvaneAudioProcessor& processor, int slot)
{
    struct Band
    {
        int band, type;
        float freq, gain, q;
    };
    const Band bands[] = {{0, 0, 90.0f, 0.0f, 0.707f}, {1, 2, 800.0f, 5.0f, 1.2f}, {2, 3, 6000.0f, -4.0f, 0.8f}};
    for (const auto& b : bands)
    {
        setPlainValue(processor, eqBandTypeParamId(slot, b.band), (float) b.type);
        setPlainValue(processor, eqBandFreqParamId(slot, b.band), b.freq);
        setPlainValue(processor, eqBandGainParamId(slot, b.band), b.gain);
        setPlainValue(processor, eqBandQParamId(slot, b.band), b.q);
        setPlainValue(processor, eqBandUsedParamId(slot, b.band), 1.0f);
        setPlainValue(processor, eqBandOnParamId(slot, b.band), 1.0f);
    }
}
} // namespace sorvane::shot
