#include "modules/fx/EqModule.h"

#include "core/EqBankStore.h"
#include "modules/fx/TailTime.h"

#include <cmath>

namespace halvek
{
EqModule::EqModule() : FxModule("builtin.eq", "EQ", "eq", 8, {}) {}

double EqModule::getTailSeconds() const
{
    // A section's poles decay with a time constant of Q / (pi * f): a narrow low band rings longest.
    double longest = 0.0;
    if (const auto* store = kernel.getStore())
        for (const auto& band : store->bands)
            if (band.on.load(std::memory_order_relaxed))
            {
                const double f = juce::jmax(20.0f, band.freq.load(std::memory_order_relaxed));
                const double q = juce::jmax(0.1f, band.q.load(std::memory_order_relaxed));
                longest = juce::jmax(longest, q / (juce::MathConstants<double>::pi * f));
            }
    return juce::jmax(0.1, longest * tailDecayDb / 20.0 * std::log(10.0) + 0.05);
}
} // namespace halvek
