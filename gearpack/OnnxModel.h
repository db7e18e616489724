#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

namespace Ort
{
struct Env;
struct Session;
struct SessionOptions;
struct MemoryInfo;
struct AllocatorWithDefaultOptions;
} // namespace Ort

// One ONNX Runtime session made from the bytes of one model file. Never lets a runtime error
// escape: a model that cannot be loaded leaves an object without a session and a `lastError`, a
// failed run leaves the outputs unchanged. One object is used by one thread at a time (run()
// changes the recorded shapes); all objects of the process share one environment.
class OnnxModel
{
public:
    OnnxModel(const void* data, size_t numBytes, const juce::String& name);
    ~OnnxModel();

    OnnxModel(const OnnxModel&) = delete;
    OnnxModel& operator=(const OnnxModel&) = delete;

    bool hasSession() const noexcept { return session != nullptr; }

    // A run whose block length was prepared with prepareBlockRun and whose inputs have the prepared
    // lengths copies through tensors made beforehand and makes no objects of its own (outputs that
    // already hold enough room are not reallocated); any other run builds its tensors as it goes.
    void run(const std::vector<std::vector<float>>& inputs, std::vector<std::vector<float>>& outputs);
    void setBlockSize(int64_t numSamples);

    // Off the audio thread: makes the buffers and tensors for runs of numSamples per block. Returns
    // false when the model's shapes are not fixed apart from the block length (such a model keeps
    // the building path). The few most recent block lengths are kept.
    bool prepareBlockRun(int64_t numSamples);
    bool hasPreparedBlockRun(int64_t numSamples) const noexcept;

    size_t getNumInputs() const noexcept { return inputShapes.size(); }
    size_t getNumOutputs() const noexcept { return outputNames.size(); }
    const std::vector<std::vector<int64_t>>& getInputShapes() const noexcept { return inputShapes; }
    const std::vector<std::vector<int64_t>>& getOutputShapes() const noexcept { return outputShapes; }
    const std::vector<std::string>& getInputNames() const noexcept { return inputNames; }
    const std::vector<std::string>& getOutputNames() const noexcept { return outputNames; }
    int64_t getBlockSize() const noexcept { return blockSize; }
    const juce::String& getName() const noexcept { return name; }
    const juce::String& getLastError() const noexcept { return lastError; }

    // What a model may declare: the states and conditioning of real gear take a few thousand floats
    // each and its audio one block, so a declared tensor beyond these is a broken or hostile file (a
    // 200-byte model can declare a 6 GB state). Such a model is refused at load, before anything is
    // sized from its shapes.
    static constexpr int64_t maxTensorElements = int64_t { 1 } << 20;
    static constexpr int64_t maxModelElements = int64_t { 1 } << 22;

    // The product of max(dimension, 1), or -1 when a dimension is below -1 (no dynamic mark) or the
    // product passes `limit`; never overflows.
    static int64_t checkedElementCount(const std::vector<int64_t>& shape, int64_t limit = maxTensorElements) noexcept;

    static Ort::Env& acquireEnvironment();
    static void releaseEnvironment();
    // Number of live references to the shared environment (0 when none exists).
    static int environmentUseCount();

private:
    struct PreparedRun;

    void loadFromMemory(const void* data, size_t numBytes);
    void readNamesAndShapes();
    std::vector<int64_t> inputShapeFor(size_t index, int64_t length, bool audio) const;
    PreparedRun* preparedRunFor(const std::vector<std::vector<float>>& inputs) noexcept;
    bool runPrepared(PreparedRun& prepared, const std::vector<std::vector<float>>& inputs,
                     std::vector<std::vector<float>>& outputs);

    std::unique_ptr<Ort::Session> session;
    std::unique_ptr<Ort::SessionOptions> sessionOptions;
    std::unique_ptr<Ort::MemoryInfo> cpuMemory;
    std::unique_ptr<Ort::AllocatorWithDefaultOptions> allocator;
    std::vector<std::string> inputNames;
    std::vector<std::string> outputNames;
    std::vector<std::vector<int64_t>> inputShapes;
    std::vector<std::vector<int64_t>> outputShapes;
    std::vector<int64_t> inputElementCounts;
    std::vector<int64_t> outputElementCounts;
    std::vector<const char*> inputNamePointers;
    std::vector<const char*> outputNamePointers;
    std::vector<std::unique_ptr<PreparedRun>> preparedRuns;
    int64_t blockSize = 512;
    juce::String name;
    juce::String lastError;
    bool holdsEnvironment = false;
};
