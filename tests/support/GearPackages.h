#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>

// Gear packages generated once per test executable by tests/fixtures/make_gear_packages.py.
namespace sorvane::test::gear
{
// The generated tree: packages/<name>.zolx, models/<name>.onnx, sizes/.
const juce::File& fixtureRoot();
juce::File package(const juce::String& folderName);
juce::MemoryBlock modelBytes(const juce::String& modelName);

// Empties the process-wide registry and both package folders it scans.
void clearInstalledPackages();
// Copies generated packages into the system models folder or the user's CustomGears folder
// (optionally below a sub-folder path), without scanning.
void installSystem(std::initializer_list<const char*> folderNames, const juce::String& subPath = {});
void installUser(std::initializer_list<const char*> folderNames, const juce::String& subPath = {});
// clearInstalledPackages, install into the system folder, then scanAllPackages.
void installAndScan(std::initializer_list<const char*> folderNames);
} // namespace sorvane::test::gear
