#pragma once

#include <juce_core/juce_core.h>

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
