#include "modules/fx/TptOnePole.h"

#include <gtest/gtest.h>
#include <random>

namespace
{
// The effects swapped JUCE's first-order TPT filter for this one; their sound must not change by a
// single bit: either type, held and moving cutoffs at several rates, after a reset, and a copy
// carrying the state on.
TEST(TptOnePole, FiltersSampleForSampleAsJucesFirstOrderTptFilter)
{
    struct Case
    {
        juce::dsp::FirstOrderTPTFilterType type;
        double rate;
        bool moving;
    };
    const Case cases[] = {{juce::dsp::FirstOrderTPTFilterType::lowpass, 48000.0, false},
                          {juce::dsp::FirstOrderTPTFilterType::highpass, 48000.0, false},
                          {juce::dsp::FirstOrderTPTFilterType::lowpass, 44100.0, true},
                          {juce::dsp::FirstOrderTPTFilterType::highpass, 96000.0, true}};
    for (const auto& c : cases)
    {
        const juce::dsp::ProcessSpec spec{c.rate, 128, 1};
        juce::dsp::FirstOrderTPTFilter<float> reference;
        reference.prepare(spec);
        reference.setType(c.type);
        halvek::TptOnePole filter;
        filter.prepare(spec);
        filter.setType(c.type);

        std::mt19937 rng(9);
        std::uniform_real_distribution<float> signal(-1.0f, 1.0f), cutoff(20.0f, 0.45f * (float) c.rate);
        for (int n = 0; n < 6000; ++n)
        {
            if (n == 0 || (c.moving && n % 16 == 0))
            {
                const float f = cutoff(rng);
                reference.setCutoffFrequency(f);
                filter.setCutoffFrequency(f);
            }
            if (n == 3000)
            {
                reference.reset();
                filter.reset();
            }
            if (n == 4500)
            {
                const halvek::TptOnePole copy = filter;
                filter = copy;
            }
            const float x = signal(rng);
            ASSERT_EQ(filter.processSample(0, x), reference.processSample(0, x))
                << (int) c.type << " at " << c.rate << " Hz, sample " << n;
        }
    }
}
} // namespace
