#include "modules/fx/LinearDelayLine.h"

#include <gtest/gtest.h>
#include <random>

namespace
{
// The delays swapped JUCE's line for this one; their sound must not change by a single bit, for
// held, gliding, fractional and out-of-range delays, past many wrap-arounds, and after a reset.
TEST(LinearDelayLine, PlaysSampleForSampleAsJucesLinearDelayLine)
{
    struct Case
    {
        int capacity;
        const char* delays;
    };
    const Case cases[] = {{1, "held"}, {7, "held"}, {100, "gliding"}, {100, "random"}, {4800, "random"}};
    for (const auto& c : cases)
    {
        const juce::dsp::ProcessSpec spec{48000.0, 128, 1};
        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> reference;
        reference.prepare(spec);
        reference.setMaximumDelayInSamples(c.capacity);
        halvek::LinearDelayLine line;
        line.prepare(spec);
        line.setMaximumDelayInSamples(c.capacity);

        std::mt19937 rng(5);
        std::uniform_real_distribution<float> signal(-1.0f, 1.0f), delay(-2.0f, (float) c.capacity + 3.0f);
        const std::string kind = c.delays;
        for (int n = 0; n < 20000; ++n)
        {
            if (n == 12000)
            {
                reference.reset();
                line.reset();
            }
            float d = (float) c.capacity;
            if (kind == "gliding")
                d = 1.0f + 0.5f * (float) c.capacity * (1.0f + std::sin(0.001f * (float) n));
            else if (kind == "random")
                d = delay(rng);
            // JUCE asserts on delays outside its range; both clamp them.
            const float inRange = juce::jlimit(0.0f, (float) reference.getMaximumDelayInSamples(), d);
            reference.setDelay(inRange);
            line.setDelay(d);
            const float x = signal(rng);
            const float want = reference.popSample(0);
            const float got = line.popSample(0);
            ASSERT_EQ(got, want) << "capacity " << c.capacity << " " << kind << " sample " << n;
            reference.pushSample(0, x + 0.5f * want);
            line.pushSample(0, x + 0.5f * got);
        }
    }
}
} // namespace
