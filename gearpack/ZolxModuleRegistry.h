#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace halvek
{
// What the registry's queries return about one installed gear package.
struct ZolxModuleInfo
{
    juce::String id;
    juce::String name;
    juce::String type;
    juce::String author;
    juce::String version;
    juce::String path;
    bool inSystemFolder = false;
    bool userGear = false;
    // The manifest had no id and the registry made one up; such gear changes id at every start.
    bool idGenerated = false;
};

// The process-wide registry of installed gear packages.
class ZolxModuleRegistry
{
public:
    static ZolxModuleRegistry& getInstance();

    void scanAllPackages();
    std::vector<ZolxModuleInfo> getModuleList(const juce::String& typeFilter = {}) const;
    void shutdown();
};
} // namespace halvek
