#include "core/PitchDetector.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A plucked string: eight harmonics falling off as 1/k, the higher ones dying away faster.
std::vector<float> pluckedString(double hz, double rate, int numSamples, double amplitude = 0.3)
{
    std::vector<float> v((size_t) numSamples);
    const double twoPi = juce::MathConstants<double>::twoPi;
    for (int n = 0; n < numSamples; ++n)
    {
        const double t = n / rate;
        double x = 0.0;
        for (int k = 1; k <= 8; ++k)
        {
            if (k * hz >= rate * 0.45)
                break;
            x += std::exp(-t * k / 1.5) / k * std::sin(twoPi * k * hz * t + 0.7 * k);
        }
        v[(size_t) n] = (float) (amplitude * x);
    }
    return v;
}

std::vector<float> sine(double hz, double rate, int numSamples, double amplitude = 0.1)
{
    std::vector<float> v((size_t) numSamples);
    for (int n = 0; n < numSamples; ++n)
        v[(size_t) n] = (float) (amplitude * std::sin(juce::MathConstants<double>::twoPi * hz * n / rate));
    return v;
}

double cents(double estimate, double truth)
{
    return 1200.0 * std::log2(estimate / truth);
}
} // namespace

TEST(PitchDetector, PluckedStringsWithinTwoCents)
{
    const double notes[] = { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 440.0, 659.26 };
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (double hz : notes)
        {
            PitchDetector detector;
            const auto signal = pluckedString(hz, rate, (int) (0.4 * rate));
            // Pushed in host-sized blocks, as the audio thread does; the estimate is taken near the end.
            for (size_t pos = 0; pos < signal.size(); pos += 512)
                detector.push(signal.data() + pos, (int) std::min<size_t>(512, signal.size() - pos));
            float estimate = 0.0f;
            ASSERT_TRUE(detector.detect(estimate, rate)) << rate << " Hz rate, " << hz << " Hz";
            EXPECT_NEAR(cents(estimate, hz), 0.0, 2.0) << rate << " Hz rate, " << hz << " Hz: " << estimate;
        }
    }
}

// A note just outside the periods the detector searches has no dip inside them to find: it must
// read as no note rather than as the range's end. A note at the top of the range is interpolated
// like any other rather than rounded to the shortest whole lag.
TEST(PitchDetector, NotesAtTheEndsOfTheRangeReadTrueOrNotAtAll)
{
    struct Case
    {
        const char* what;
        double rate;
        double hz;
        bool mustBeFound;
    };
    const Case cases[] = {
        { "D1 of a drop-D five-string bass", 48000.0, 36.71, false },
        { "D1 of a drop-D five-string bass", 44100.0, 36.71, false },
        { "a detuned low string", 96000.0, 38.5, false },
        { "E1 of a bass where the longest lag ends at 47 Hz", 192000.0, 41.2, false },
        { "24th-fret E 27 cents sharp", 44100.0, 1339.2, true },
        { "F6 15 cents flat, a harmonic above the 24th fret", 48000.0, 1384.9, true },
        { "F6 15 cents flat, a harmonic above the 24th fret", 96000.0, 1384.9, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.what) + " at " + juce::String(c.rate));
        PitchDetector detector;
        const auto signal = pluckedString(c.hz, c.rate, (int) (0.8 * c.rate));
        const size_t tick = (size_t) (c.rate / 20); // the editor asks 20 times a second
        int found = 0;
        for (size_t pos = 0; pos + tick <= signal.size(); pos += tick)
        {
            detector.push(signal.data() + pos, (int) tick);
            float estimate = 0.0f;
            if (!detector.detect(estimate, c.rate))
                continue;
            ++found;
            EXPECT_NEAR(cents(estimate, c.hz), 0.0, 2.0) << "at sample " << pos << ": " << estimate << " Hz";
        }
        if (c.mustBeFound)
            EXPECT_GT(found, 10);
    }
}

TEST(PitchDetector, SineAfterExactlyTheWindowIsFound)
{
    PitchDetector detector;
    const auto s = sine(110.0, 48000.0, 4096);
    float hz = 0.0f;
    detector.push(s.data(), 4095);
    EXPECT_FALSE(detector.detect(hz, 48000.0)); // one short of 2 x 2048
    detector.push(s.data() + 4095, 1);
    ASSERT_TRUE(detector.detect(hz, 48000.0));
    EXPECT_NEAR(hz, 110.0f, 0.2f);
}

TEST(PitchDetector, FailureCases)
{
    float hz = 123.0f;
    {
        PitchDetector detector;
        const auto s = sine(110.0, 96000.0, 8191);
        detector.push(s.data(), (int) s.size());
        EXPECT_FALSE(detector.detect(hz, 96000.0)); // 96 kHz needs 4 x 2048
        EXPECT_FALSE(detector.detect(hz, 0.0));
        EXPECT_FALSE(detector.detect(hz, -48000.0));
    }
    {
        PitchDetector detector;
        const auto quiet = sine(110.0, 48000.0, 8192, 1.0e-4);
        detector.push(quiet.data(), (int) quiet.size());
        EXPECT_FALSE(detector.detect(hz, 48000.0)); // RMS 7e-5
    }
    {
        PitchDetector detector;
        detector.push(nullptr, 100);
        const float one = 1.0f;
        detector.push(&one, 0);
        EXPECT_FALSE(detector.detect(hz, 48000.0));
    }
    EXPECT_EQ(hz, 123.0f); // misses leave the output alone

    // Nothing at or beyond the 20 .. 5000 Hz window comes out.
    for (double f : { 12.0, 6000.0, 9000.0 })
    {
        PitchDetector detector;
        const auto s = sine(f, 48000.0, 8192, 0.3);
        detector.push(s.data(), (int) s.size());
        float out = 0.0f;
        if (detector.detect(out, 48000.0))
            EXPECT_TRUE(out > 20.0f && out < 5000.0f) << f << " gave " << out;
    }
}

TEST(PitchDetector, MedianOfTheLastFiveAndForgettingAfterTwoMisses)
{
    const double rate = 48000.0;
    PitchDetector detector;
    const auto feed = [&](double f)
    {
        const auto s = f > 0.0 ? sine(f, rate, 4096) : std::vector<float>(4096, 0.0f);
        detector.push(s.data(), (int) s.size());
        float hz = 0.0f;
        const bool ok = detector.detect(hz, rate);
        return ok ? hz : -1.0f;
    };

    float last = 0.0f;
    for (double f : { 100.0, 101.0, 300.0, 102.0, 99.0 })
        last = feed(f);
    EXPECT_NEAR(last, 101.0f, 0.3f);

    // One miss keeps the history, the next estimate joins it.
    PitchDetector second;
    const auto feedSecond = [&](double f)
    {
        const auto s = f > 0.0 ? sine(f, rate, 4096) : std::vector<float>(4096, 0.0f);
        second.push(s.data(), (int) s.size());
        float hz = 0.0f;
        return second.detect(hz, rate) ? hz : -1.0f;
    };
    feedSecond(100.0);
    feedSecond(300.0);
    feedSecond(300.0);
    EXPECT_EQ(feedSecond(0.0), -1.0f);
    EXPECT_NEAR(feedSecond(100.0), 300.0f, 1.0f); // {100, 300, 300, 100}: upper middle

    // Two misses in a row forget it: the next estimate comes out as is.
    EXPECT_EQ(feedSecond(0.0), -1.0f);
    EXPECT_EQ(feedSecond(0.0), -1.0f);
    EXPECT_NEAR(feedSecond(100.0), 100.0f, 0.3f);
}
