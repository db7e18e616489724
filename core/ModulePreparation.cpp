/*
 * Finds how many instances of each module a list of presets calls for, and prepares a list of
 * modules on several threads. The two jobs share no state. The counting takes the peak within a
 * single preset, not the sum over presets. The preparation finishes the first module alone, then
 * lets the caller and its helpers draw the remaining ones from a common counter.
 */
#include "core/ModulePreparation.h"

#include "core/TypedNumber.h"
#include "modules/ModuleIndexRegistry.h"
#include "modules/WarmUpStop.h"
#include "storage/SafeXmlReader.h"

#include <atomic>
#include <cmath>
#include <juce_data_structures/juce_data_structures.h>
#include <thread>

ModuleNeeds collectModuleNeeds(const std::vector<juce::File>& presetFiles, const ModuleIndexRegistry& indices)
{
    ModuleNeeds result;
    for (const auto& file : presetFiles)
    {
        if (!file.existsAsFile())
            continue;
        const auto xml = halvek::SafeXmlReader::parseFile(file);
        if (xml == nullptr)
            continue;
        const auto tree = juce::ValueTree::fromXml(*xml);

        std::map<juce::String, int> counts;
        for (int slot = 0; slot < 8; ++slot)
        {
            const auto moduleId = "slot" + juce::String(slot) + "Module";
            for (const auto& child : tree)
            {
                if (child.getProperty("id").toString() != moduleId)
                    continue;
                const double value = std::nearbyint(halvek::numberOf(child.getProperty("value")).value_or(0.0));
                // Written as a negated range test so that NaN is rejected too. It has to come
                // before the cast, because converting a double that int cannot hold is undefined.
                if (!(value >= 1.0 && value <= (double) ModuleIndexRegistry::maxIndex))
                    continue;
                const int index = (int) value;
                const auto id = indices.idForIndex(index);
                if (id.isNotEmpty() && indices.isPresent(index))
                    ++counts[id];
            }
        }
        // Merges by maximum: a module used twice in one preset and three times in another is
        // needed 3 times, not 5. An id seen for the first time starts from 0.
        for (const auto& [id, count] : counts)
            result[id] = std::max(result[id], count);
    }
    return result;
}

int preparationThreadCount(unsigned hardwareThreads, int moduleCount) noexcept
{
    if (moduleCount < 2)
        return 1;
    // With 16 hardware threads and 3 modules, half is 8, cut to 2 because only two modules remain
    // after the first. With 16 and 10 modules, 8 passes that limit and is cut to 4. A hardware
    // count of 0, which the standard library reports when it does not know, gives 1.
    int g = hardwareThreads < 3 ? 1 : (int) (hardwareThreads / 2);
    g = std::min(g, moduleCount - 1);
    return g <= 1 ? 1 : std::min(g, 4);
}

namespace
{
void prepareOne(EffectModule& module, int blockSize, double sampleRate)
{
    module.prepare(blockSize, sampleRate);
    if (module.hasParamModel())
        module.updateParamModel();
}
} // namespace

void prepareModulesParallel(std::vector<EffectModule*> modules, int blockSize, double sampleRate,
                            unsigned hardwareThreads)
{
    modules.erase(std::remove(modules.begin(), modules.end(), nullptr), modules.end());
    if (modules.empty())
        return;

    prepareOne(*modules.front(), blockSize, sampleRate);
    const int n = (int) modules.size();
    const int threads = preparationThreadCount(hardwareThreads, n);
    if (threads <= 1)
    {
        for (int i = 1; i < n; ++i)
            prepareOne(*modules[(size_t) i], blockSize, sampleRate);
        return;
    }

    // Starts at 1 because module 0 is done. Each fetch_add gives out an index once, so a thread
    // busy with a slow module does not hold up the rest. The list must not name a module twice, or
    // two threads could prepare it at the same time.
    std::atomic<int> next{1};
    // The helpers run under the job's own warm-up flag.
    const auto* stop = halvek::WarmUpStop::current();
    const auto worker = [&]
    {
        const halvek::WarmUpStop::Scope warmUps(stop);
        for (int i = next.fetch_add(1); i < n; i = next.fetch_add(1))
            prepareOne(*modules[(size_t) i], blockSize, sampleRate);
    };
    std::vector<std::thread> helpers;
    helpers.reserve((size_t) threads - 1);
    // The caller works as well, so 4 threads means 3 helpers. They use this function's locals by
    // reference, which is why they are joined before it returns.
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(worker);
    worker();
    for (auto& h : helpers)
        h.join();
}
