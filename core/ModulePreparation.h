#pragma once

#include "modules/EffectModule.h"

#include <juce_core/juce_core.h>
#include <map>
#include <vector>

class ModuleIndexRegistry;

// Module id -> the number of instances a set of presets needs: for every id the largest number of
// slots that use it within any one preset.
using ModuleNeeds = std::map<juce::String, int>;

// Reads the "slot" N "Module" entries of preset files (XML whose root children carry "id" and
// "value"). Missing or unreadable files, index 0 and indices the store does not know or whose gear
// is not installed add nothing. A value is taken to the nearest index, halfway to the even one.
ModuleNeeds collectModuleNeeds(const std::vector<juce::File>& presetFiles, const ModuleIndexRegistry& indices);

// How many threads prepare `moduleCount` modules at once, the caller included: half the hardware
// threads (1 below 3), never more than the modules after the first, never more than 4.
int preparationThreadCount(unsigned hardwareThreads, int moduleCount) noexcept;

// Prepares every module (null entries skipped) at the block size and rate and recomputes the
// parameter model of those that have one. The first runs on the calling thread, the rest share
// preparationThreadCount() threads; every started thread is joined before this returns.
void prepareModulesParallel(std::vector<EffectModule*> modules, int blockSize, double sampleRate,
                            unsigned hardwareThreads);
