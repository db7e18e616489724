/*
 * Designs second-order filter sections from band settings and works out their frequency response.
 * eqResponseDb redesigns each active band at the given rate, multiplies the linear magnitudes
 * because the bands run in series, and converts the product to dB. Nothing is kept between calls.
 */
#include "modules/fx/EqDesign.h"

#include "core/EqBankStore.h"

#include <juce_core/juce_core.h>

#include <algorithm>

#include <cmath>
#include <complex>

BiquadCoefficients designBiquad(int type, float freqHz, float gainDb, float q, double sampleRate)
{
    // Just below half the rate, 23,976 Hz at 48 kHz. At exactly half, the sine and so alpha would
    // vanish, leaving poles on the unit circle.
    const float fmax = (float) (0.5 * sampleRate) * 0.999f;
    const float f = freqHz < 10.0f ? 10.0f : std::min(freqHz, fmax);
    const double w0 = (double) f * juce::MathConstants<double>::twoPi / sampleRate;
    const double sn = std::sin(w0), cs = std::cos(w0);
    const double qq = (double) std::max(q, 0.05f);
    const double alpha = sn / (2.0 * qq);
    // Square root of the linear gain, hence 40 and not 20. A bell reaches A squared at its centre:
    // +6 dB gives A of about 1.413 and a peak of about 1.995.
    const double A = std::pow(10.0, (double) gainDb / 40.0);
    const double sqA2alpha = 2.0 * std::sqrt(A) * alpha;

    // These values are the identity section, which an unknown type keeps. The two cut types ignore
    // gainDb.
    double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    switch (type)
    {
        case (int) EqBandType::LowCut:
            b0 = (1 + cs) / 2;
            b1 = -(1 + cs);
            b2 = (1 + cs) / 2;
            a0 = 1 + alpha;
            a1 = -2 * cs;
            a2 = 1 - alpha;
            break;
        case (int) EqBandType::HighCut:
            b0 = (1 - cs) / 2;
            b1 = 1 - cs;
            b2 = (1 - cs) / 2;
            a0 = 1 + alpha;
            a1 = -2 * cs;
            a2 = 1 - alpha;
            break;
        case (int) EqBandType::Bell:
            b0 = 1 + alpha * A;
            b1 = -2 * cs;
            b2 = 1 - alpha * A;
            a0 = 1 + alpha / A;
            a1 = -2 * cs;
            a2 = 1 - alpha / A;
            break;
        case (int) EqBandType::LowShelf:
            b0 = A * ((A + 1) - (A - 1) * cs + sqA2alpha);
            b1 = 2 * A * ((A - 1) - (A + 1) * cs);
            b2 = A * ((A + 1) - (A - 1) * cs - sqA2alpha);
            a0 = (A + 1) + (A - 1) * cs + sqA2alpha;
            a1 = -2 * ((A - 1) + (A + 1) * cs);
            a2 = (A + 1) + (A - 1) * cs - sqA2alpha;
            break;
        case (int) EqBandType::HighShelf:
            b0 = A * ((A + 1) + (A - 1) * cs + sqA2alpha);
            b1 = -2 * A * ((A - 1) + (A + 1) * cs);
            b2 = A * ((A + 1) + (A - 1) * cs - sqA2alpha);
            a0 = (A + 1) - (A - 1) * cs + sqA2alpha;
            a1 = 2 * ((A - 1) - (A + 1) * cs);
            a2 = (A + 1) - (A - 1) * cs - sqA2alpha;
            break;
        default:
            break;
    }
    // Callers take a0 as 1 because it is not stored, so the other five are divided by it; the test
    // avoids dividing by almost zero.
    if (std::abs(a0) > 1e-12)
    {
        b0 /= a0;
        b1 /= a0;
        b2 /= a0;
        a1 /= a0;
        a2 /= a0;
    }
    return { (float) b0, (float) b1, (float) b2, (float) a1, (float) a2 };
}

// Evaluates the transfer function on the unit circle, where z1 stands for a delay of one sample
// and z2 for two.
double biquadMagnitude(const BiquadCoefficients& c, float freqHz, double sampleRate)
{
    const double w = juce::MathConstants<double>::twoPi * (double) freqHz / sampleRate;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const auto num = (double) c.b0 + (double) c.b1 * z1 + (double) c.b2 * z2;
    const auto den = 1.0 + (double) c.a1 * z1 + (double) c.a2 * z2;
    return std::abs(num / den);
}

float eqResponseDb(const EqBankStore& store, float freqHz, double sampleRate)
{
    double product = 1.0;
    for (const auto& band : store.bands)
    {
        if (! band.on.load(std::memory_order_relaxed))
            continue;
        // The fields are separate relaxed loads, so a curve computed during an edit can mix old
        // and new settings until it is computed again.
        const auto c = designBiquad(band.type.load(std::memory_order_relaxed),
                                    band.freq.load(std::memory_order_relaxed),
                                    band.gainDb.load(std::memory_order_relaxed),
                                    band.q.load(std::memory_order_relaxed), sampleRate);
        product *= biquadMagnitude(c, freqHz, sampleRate);
    }
    const float outDb = store.outputDb.load(std::memory_order_relaxed);
    // An output gain of -100 dB or less counts as silence. The product becomes 0, is raised to
    // 1e-6 (-120 dB) to keep the logarithm finite, then limited to -100 dB.
    product *= outDb > -100.0f ? std::pow(10.0, (double) outDb / 20.0) : 0.0;
    return (float) std::max(20.0 * std::log10(std::max(product, 1e-6)), -100.0);
}
