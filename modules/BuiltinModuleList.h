#pragma once

#include "modules/EffectModule.h"

#include <juce_core/juce_core.h>

#include <memory>

#include <vector>

// One row of the built-in module list.
struct BuiltinModuleInfo
{
    juce::String id;
    juce::String name;
    juce::String category; // the finer category word ("delay", "chorus", "cab", ...)
    int type = -1;         // Category value
};

// The thirteen built-in modules in their fixed order (which is also the order in which a first run
// gives them their stable indices 1 to 13).
const std::vector<BuiltinModuleInfo>& builtinModuleList();

bool isBuiltinModuleId(const juce::String& id);
bool isCab412Id(const juce::String& id);

// A new instance of the built-in module whose id equals `id` exactly; empty for any other id (and,
// for now, for the cabinet blend, which the gear-package work provides).
std::unique_ptr<EffectModule> createBuiltinModule(const juce::String& id);
