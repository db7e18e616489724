#pragma once

#include "gearpack/ZolxFile.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>

namespace halvek
{
// One gear package read into memory: its manifest and the raw bytes of its model files. The reader
// keeps no state between calls and may run on any thread.
class ZolxPackage
{
public:
    struct RateBlobs
    {
        juce::MemoryBlock effectLite;
        juce::MemoryBlock effectPro;
        juce::MemoryBlock paramLite;
        juce::MemoryBlock paramPro;
    };

    juce::File directory;
    ZolxFile manifest;
    juce::MemoryBlock effectLite;
    juce::MemoryBlock effectPro;
    juce::MemoryBlock paramLite;
    juce::MemoryBlock paramPro;
    std::map<int, RateBlobs> blobsByRate;
    juce::String lastError;

    static constexpr juce::int64 maxModelFileBytes = 52428800; // 50 MiB, inclusive

    static juce::Result readManifest(const juce::File& directory, ZolxFile& out);
    static juce::Result readModelFile(const juce::File& file, juce::MemoryBlock& out);
    static juce::Result load(const juce::File& directory, std::unique_ptr<ZolxPackage>& out);

    // Model names come from outside: only a plain file name (no separator, not absolute, not "." or
    // "..") names a model, always a direct child of the package folder. Any other name is read as a
    // missing file ("ONNX file not found") without the file system ever being asked about it.
    static bool isPlainFileName(const juce::String& name);

    // Whether `file`, every link followed, lies inside `directory` (also reached through links).
    static bool resolvesInside(const juce::File& directory, const juce::File& file);

private:
    static juce::Result readNamedModel(const juce::File& directory, const juce::String& name, juce::MemoryBlock& out);
    static bool namedModelExists(const juce::File& directory, const juce::String& name);
    static void loadOptionalModel(const juce::File& directory, const juce::String& name, juce::MemoryBlock& block);
    bool validateManifest();
    bool validateModels();
};
} // namespace halvek
