/*
 * Estimates the pitch of the newest input by finding the lag at which the signal best repeats.
 * Samples go from the ring to `work`, are thinned into `window`, and are compared with themselves
 * into `difference`, where the chosen dip gives the period. Each successful estimate joins a short
 * history whose median is returned, while each failed one leaves through miss(). lagMin and lagMax
 * are set anew by each detect() that gets as far as the search, and refineLag() relies on them.
 */
#include "core/PitchDetector.h"

#include <algorithm>
#include <cmath>

// `work` holds the longest stretch detect() reads: 4 x 2048 samples at the largest decimation.
PitchDetector::PitchDetector()
    : ring((size_t) ringSize, 0.0f), work(8192, 0.0f), window((size_t) windowSize, 0.0f),
      difference((size_t) maxLag + 3, 0.0f)
{
}

void PitchDetector::push(const float* samples, int count) noexcept
{
    if (samples == nullptr || count <= 0)
        return;
    // Only this thread writes the counter, so a relaxed read is enough. The counter may wrap: the
    // ring size is a power of two, so masked positions run on without a jump.
    const juce::uint32 w = writeCount.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
        ring[(size_t) ((w + (juce::uint32) i) & (ringSize - 1))] = samples[i];
    writeCount.store(w + (juce::uint32) count, std::memory_order_release);
}

bool PitchDetector::miss() noexcept
{
    // One silent call between notes keeps the median; a second one in a row forgets it.
    if (missCount > 0)
        historyCount = 0;
    ++missCount;
    return false;
}

bool PitchDetector::detect(float& hzOut, double sampleRate) noexcept
{
    if (!(sampleRate > 0.0))
        return miss();

    // The decimation factor brings the rate near 24 kHz: 48000 gives 2, 96000 gives 4, and 192000
    // would give 8 but is held at 4.
    const long c = std::lround(sampleRate / 24000.0);
    const int g = (int) std::clamp(c, 1L, 4L);
    const int need = g * windowSize;
    const juce::uint32 written = writeCount.load(std::memory_order_acquire);
    if (written < (juce::uint32) need)
        return miss();

    double sumSquares = 0.0;
    for (int k = 0; k < need; ++k)
    {
        const float v = ring[(size_t) ((written - (juce::uint32) need + (juce::uint32) k) & (ringSize - 1))];
        work[(size_t) k] = v;
        sumSquares += (double) v * v;
    }
    // An RMS level below 1e-4, or -80 dB relative to 1.0, counts as silence.
    if (std::sqrt(sumSquares / need) < 1.0e-4)
        return miss();

    const double r = sampleRate / g;

    if (c < 2)
    {
        std::copy(work.begin(), work.begin() + windowSize, window.begin());
    }
    else
    {
        // A second-order low-pass at 0.42 of the reduced rate, just under its Nyquist limit, run
        // twice for a steeper slope. At 48 kHz with g = 2 the cutoff is 10080 Hz. Without it,
        // higher content would fold into the thinned window.
        const double w0 = 2.0 * juce::MathConstants<double>::pi * 0.42 * r / sampleRate;
        const double alpha = std::sin(w0) / 1.41421356;
        const double a0 = 1.0 + alpha;
        const float b0 = (float) ((1.0 - std::cos(w0)) / 2.0 / a0);
        const float b1 = (float) ((1.0 - std::cos(w0)) / a0);
        const float b2 = b0;
        const float a1 = (float) (-2.0 * std::cos(w0) / a0);
        const float a2 = (float) ((1.0 - alpha) / a0);
        for (int pass = 0; pass < 2; ++pass)
        {
            float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            for (int k = 0; k < need; ++k)
            {
                const float x = work[(size_t) k];
                const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                work[(size_t) k] = y;
            }
        }
        for (int k = 0; k < windowSize; ++k)
            window[(size_t) k] = work[(size_t) (k * g)];
    }

    // Lags for 1350 Hz down to 40 Hz: at r = 24000 they run from 17 to 600. Above r = 40920 the
    // buffer size caps the longest lag, which raises the lowest pitch.
    lagMin = (int) std::floor(r / 1350.0);
    if (lagMin < 3)
        lagMin = 2;
    lagMax = std::min(maxLag, (int) std::ceil(r / 40.0));
    if (lagMax <= lagMin)
        return miss();

    auto& d = difference;
    d[0] = 1.0f;
    // Each lag sums the same number of terms, so the sums compare fairly, and j + lag stays inside
    // the window.
    const int terms = windowSize - lagMax;
    for (int lag = 1; lag <= lagMax; ++lag)
    {
        float sum = 0.0f;
        for (int j = 0; j < terms; ++j)
        {
            const float delta = window[(size_t) j] - window[(size_t) (j + lag)];
            sum += delta * delta;
        }
        d[(size_t) lag] = sum;
    }
    float running = 0.0f;
    // Divides each value by the mean of all values up to its lag, so the sum has to start at lag
    // 1, not at lagMin. Small lags, which match trivially, no longer look like dips.
    for (int lag = 1; lag <= lagMax; ++lag)
    {
        running += d[(size_t) lag];
        d[(size_t) lag] = running > 0.0f ? d[(size_t) lag] * (float) lag / running : d[(size_t) lag] * (float) lag;
    }

    int t0 = -1;
    // Takes the first dip below 0.15, not the deepest, because multiples of the period dip as
    // well; then walks down to its bottom.
    for (int lag = lagMin; lag <= lagMax; ++lag)
    {
        if (d[(size_t) lag] < 0.15f)
        {
            t0 = lag;
            while (t0 < lagMax && d[(size_t) t0 + 1] < d[(size_t) t0])
                ++t0;
            break;
        }
    }
    // With no clear dip, the lowest value still counts if it is at most 0.3.
    if (t0 < 0)
    {
        t0 = lagMin;
        for (int lag = lagMin + 1; lag <= lagMax; ++lag)
            if (d[(size_t) lag] < d[(size_t) t0])
                t0 = lag;
        if (d[(size_t) t0] > 0.3f)
            return miss();
    }

    int lag = t0;
    const float t = d[(size_t) t0];
    // A shallow first dip may be half the true period. The dip near twice the lag wins only if it
    // is deeper by more than 0.05: with t = 0.12 at lag 100, the one near 200 must be below 0.07.
    if (t > 0.08f && 2 * t0 <= lagMax)
    {
        int a = 2 * t0;
        while (a < lagMax && d[(size_t) a + 1] < d[(size_t) a])
            ++a;
        int e = a;
        while (e - 1 > t0 && d[(size_t) e - 1] < d[(size_t) e])
            --e;
        if (d[(size_t) e] < t - 0.05f)
            lag = e;
    }

    // A dip still falling at the longest lag measured has its bottom beyond it: the note lies below
    // the range, and the range's end is not its pitch.
    if (lag >= lagMax)
        return miss();

    float refined = refineLag(lag);
    // Measuring across several periods divides the interpolation error by their number. With lag
    // 100, refined 100.2 and lagMax 600, five periods fit and the search covers 451 to 551. A
    // minimum on the edge of that range is no proper dip, so the single-period value stays.
    const int periods = (int) std::floor((lagMax - 1 - 0.5 * lag) / refined);
    if (periods >= 2)
    {
        const int multiple = (int) std::lround(refined * periods);
        const int half = lag / 2;
        const int lo = std::max(lag + 1, multiple - half);
        const int hi = std::min(lagMax, multiple + half);
        int best = lo;
        if (lo < hi)
            for (int l = lo + 1; l <= hi; ++l)
                if (d[(size_t) l] < d[(size_t) best])
                    best = l;
        if (d[(size_t) best] < 0.3f && lo < best && best < hi)
            refined = refineLag(best) / (float) periods;
    }

    if (refined < 1.0f)
        return miss();
    const float f = (float) (r / refined);
    if (!(f > 20.0f && f < 5000.0f))
        return miss();

    missCount = 0;
    if (historyCount == 5)
    {
        std::move(history + 1, history + 5, history);
        historyCount = 4;
    }
    history[historyCount++] = f;
    float sorted[5];
    std::copy(history, history + historyCount, sorted);
    // Sorts a copy, since `history` must keep its order of arrival to drop the oldest. With an
    // even count the upper of the two middle values is taken.
    for (int i = 1; i < historyCount; ++i)
        for (int j = i; j > 0 && sorted[j - 1] > sorted[j]; --j)
            std::swap(sorted[j - 1], sorted[j]);
    hzOut = sorted[historyCount / 2];
    return true;
}

// Fits a parabola through the lag and its neighbours and returns its vertex: values 0.2, 0.1 and
// 0.14 move the lag up by 0.214. A nearly flat curve returns the lag itself, which avoids dividing
// by almost zero.
float PitchDetector::refineLag(int lag) const noexcept
{
    // The shortest lag searched still has a computed neighbour below it (lag 1 at least), so a note
    // at the top of the range is interpolated like any other; only the longest lag has none above.
    if (lag < 2 || lag >= lagMax)
        return (float) lag;
    const float prev = difference[(size_t) lag - 1];
    const float here = difference[(size_t) lag];
    const float next = difference[(size_t) lag + 1];
    const float curvature = 2.0f * here - prev - next;
    if (std::abs(curvature) <= 1.0e-9f)
        return (float) lag;
    return (float) lag + (next - prev) / (2.0f * curvature);
}
