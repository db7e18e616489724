/*
 * Loads an ONNX model from memory and runs it on blocks of float samples, treating the last input
 * and the last output as the audio tensors. Loading takes a counted reference to one shared
 * runtime environment, opens a session and reads the names and shapes from which later calls size
 * their buffers. prepareBlockRun() readies tensors for one block length ahead of time; run()
 * copies through them when the input sizes match and otherwise builds tensors for that call.
 * Exceptions from loading, preparing and running are caught here. The environment is locked, but a
 * model's shapes and prepared runs are not, so calls that change or use them must not overlap on
 * one model.
 */
#include "gearpack/OnnxModel.h"

#include "gearpack/OrtApi.h"

#include <onnxruntime_cxx_api.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace
{
// One environment shared by the models of the process. The mutex guards both the pointer and the
// count, which must change together.
struct SharedEnvironment
{
    std::mutex mutex;
    std::unique_ptr<Ort::Env> env;
    int refCount = 0;
};

SharedEnvironment& sharedEnvironment()
{
    static SharedEnvironment shared;
    return shared;
}

// Open dimensions (-1) and zeros count as one, so [1, -1, 64] gives 64. The product has no
// overflow check; during loading, checkShape has to accept a shape before it comes here.
int64_t elementCount(const std::vector<int64_t>& shape)
{
    int64_t n = 1;
    for (auto d : shape)
        n *= std::max<int64_t>(d, 1);
    return n;
}

std::string describeShape(const std::vector<int64_t>& shape)
{
    std::string text = "[";
    for (size_t d = 0; d < shape.size(); ++d)
        text += (d == 0 ? "" : ", ") + std::to_string(shape[d]);
    return text + "]";
}
} // namespace

// Returns -1 for a dimension below -1 or a product above the limit, otherwise the same count as
// elementCount().
int64_t OnnxModel::checkedElementCount(const std::vector<int64_t>& shape, int64_t limit) noexcept
{
    int64_t n = 1;
    for (auto d : shape)
    {
        if (d < -1)
            return -1;
        const auto factor = std::max<int64_t>(d, 1);
        // Dividing the limit instead of multiplying first keeps the product from overflowing. With
        // a limit of 100 and n at 30, a factor of 4 is refused because 100 / 30 is 3.
        if (factor > limit / n)
            return -1;
        n *= factor;
    }
    return n;
}

Ort::Env& OnnxModel::acquireEnvironment()
{
    auto& shared = sharedEnvironment();
    const std::lock_guard lock(shared.mutex);
    if (shared.env == nullptr)
    {
        // The runtime as packaged records a device identifier and usage events under the user's
        // ~/.cache and uploads them from a thread of its own that outlives every environment; at
        // process exit that thread still runs while the library's statics are destroyed. Nobody
        // playing a guitar asked for either, and only this switch keeps the thread from starting:
        // it is read when the first environment is made. A value the user set stays theirs.
        setenv("ORT_DISABLE_TELEMETRY", "1", 0);
        shared.env = std::make_unique<Ort::Env>(ORT_LOGGING_LEVEL_WARNING, "Sorvane");
    }
    // Counted only once the environment exists: if creating it throws, the count is unchanged and
    // the model has nothing to give back.
    ++shared.refCount;
    return *shared.env;
}

// The last release destroys the environment, and a later acquire makes a new one. A call with the
// count already at zero does nothing.
void OnnxModel::releaseEnvironment()
{
    auto& shared = sharedEnvironment();
    const std::lock_guard lock(shared.mutex);
    if (shared.refCount > 0 && --shared.refCount == 0)
        shared.env.reset();
}

int OnnxModel::environmentUseCount()
{
    auto& shared = sharedEnvironment();
    const std::lock_guard lock(shared.mutex);
    return shared.env != nullptr ? shared.refCount : 0;
}

// Buffers and tensors for one block length. The tensors borrow the buffers' memory, so the buffers
// must keep their size and place while the tensors live; being declared first, they are also
// destroyed last. A failed run clears usable, and lookups then skip the entry.
struct OnnxModel::PreparedRun
{
    int64_t numSamples = 0;
    std::vector<std::vector<float>> inputs, outputs;
    std::vector<Ort::Value> inputValues, outputValues;
    bool usable = true;
};

// A failed load does not throw: it leaves the session null and the reason in lastError. After that
// run() returns at once and prepareBlockRun() answers false.
OnnxModel::OnnxModel(const void* data, size_t numBytes, const juce::String& modelName) : name(modelName)
{
    loadFromMemory(data, numBytes);
}

OnnxModel::~OnnxModel()
{
    // Tensors and session go before the environment reference, since giving back the last
    // reference destroys the environment the session was made in.
    preparedRuns.clear();
    session.reset();
    sessionOptions.reset();
    cpuMemory.reset();
    allocator.reset();
    // False when loading stopped before an environment was acquired; releasing then would take
    // away another model's reference.
    if (holdsEnvironment)
        releaseEnvironment();
}

void OnnxModel::loadFromMemory(const void* data, size_t numBytes)
{
    // Checked before any runtime object is made, because the C++ wrappers call through this API.
    if (!halvek::ort::isApiAvailable())
    {
        lastError = "ONNX Runtime error: " + halvek::ort::unavailableApiMessage();
        return;
    }

    try
    {
        auto& env = acquireEnvironment();
        holdsEnvironment = true;

        sessionOptions = std::make_unique<Ort::SessionOptions>();
        // With one intra-op thread, operators run on the calling thread instead of being split
        // over a pool.
        sessionOptions->SetIntraOpNumThreads(1);
        sessionOptions->SetGraphOptimizationLevel(ORT_ENABLE_ALL);

        session = std::make_unique<Ort::Session>(env, data, numBytes, *sessionOptions);
        cpuMemory = std::make_unique<Ort::MemoryInfo>(
            Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault));
        allocator = std::make_unique<Ort::AllocatorWithDefaultOptions>();
        // Throws on a missing name or an oversized shape; the handlers below then drop the
        // session, so a model with unchecked shapes never runs.
        readNamesAndShapes();
    }
    catch (const Ort::Exception& e)
    {
        // This handler has to come first, as Ort::Exception is itself a std::exception. The
        // environment reference stays held after a failure and is returned by the destructor.
        lastError = juce::String("ONNX Runtime error: ") + e.what();
        session.reset();
    }
    catch (const std::exception& e)
    {
        lastError = juce::String("Error loading model: ") + e.what();
        session.reset();
    }
}

void OnnxModel::readNamesAndShapes()
{
    if (session == nullptr)
        return;

    const auto readShape = [](Ort::TypeInfo typeInfo)
    {
        auto tensorInfo = typeInfo.GetTensorTypeAndShapeInfo();
        return tensorInfo.GetShape();
    };

    // An open first dimension becomes 1. Only the last tensor has its other open dimensions set to
    // the block size: at a block size of 512, [-1, 1, -1] becomes [1, 1, 512]. Other tensors keep
    // their -1, which inputShapeFor() fills from the data for inputs.
    const auto applyLoadRule = [this](std::vector<int64_t>& shape, bool isLast)
    {
        if (!shape.empty() && shape[0] == -1)
            shape[0] = 1;
        if (isLast && shape.size() >= 2)
            for (size_t d = 1; d < shape.size(); ++d)
                if (shape[d] == -1)
                    shape[d] = blockSize;
    };

    // Every shape as declared (dynamic marks as 1) and after the load rule is checked before its count
    // is taken: the module sizes its state tensors and run buffers from these counts.
    int64_t total = 0;
    // The running total is captured by reference and covers inputs and outputs together, so the
    // model limit applies to their sum. Comparing against the remaining room avoids overflow in
    // the addition, and that room cannot go negative because total grows only after a shape has
    // passed.
    const auto checkShape = [&total](const std::vector<int64_t>& declared, const std::vector<int64_t>& shape,
                                     const std::string& tensorName)
    {
        const auto count = checkedElementCount(shape);
        if (checkedElementCount(declared) < 0 || count < 0 || count > maxModelElements - total)
            throw std::runtime_error("tensor \"" + tensorName + "\" declares the shape " + describeShape(declared) +
                                     ", larger than any gear needs (at most " + std::to_string(maxTensorElements) +
                                     " values per tensor and " + std::to_string(maxModelElements) + " per model)");
        total += count;
    };

    const size_t numInputs = session->GetInputCount();
    inputNames.clear();
    inputShapes.clear();
    inputElementCounts.clear();
    inputNames.reserve(numInputs);
    inputShapes.reserve(numInputs);
    inputElementCounts.reserve(numInputs);
    for (size_t i = 0; i < numInputs; ++i)
    {
        auto nameHolder = session->GetInputNameAllocated(i, *allocator);
        if (nameHolder.get() == nullptr)
            throw std::runtime_error("Failed to get input name");
        // The holder frees the runtime's string at the end of this pass, so the name is copied.
        std::string inputName = nameHolder.get();
        if (inputName.empty())
            throw std::runtime_error("Empty input name");
        inputNames.push_back(std::move(inputName));
        auto shape = readShape(session->GetInputTypeInfo(i));
        const auto declared = shape;
        applyLoadRule(shape, i + 1 == numInputs);
        checkShape(declared, shape, inputNames.back());
        inputElementCounts.push_back(elementCount(shape));
        inputShapes.push_back(std::move(shape));
    }

    const size_t numOutputs = session->GetOutputCount();
    outputNames.clear();
    outputShapes.clear();
    outputElementCounts.clear();
    outputNames.reserve(numOutputs);
    outputShapes.reserve(numOutputs);
    outputElementCounts.reserve(numOutputs);
    for (size_t i = 0; i < numOutputs; ++i)
    {
        auto nameHolder = session->GetOutputNameAllocated(i, *allocator);
        if (nameHolder.get() == nullptr)
            throw std::runtime_error("Failed to get output name");
        std::string outputName = nameHolder.get();
        if (outputName.empty())
            throw std::runtime_error("Empty output name");
        outputNames.push_back(std::move(outputName));
        auto shape = readShape(session->GetOutputTypeInfo(i));
        const auto declared = shape;
        applyLoadRule(shape, i + 1 == numOutputs);
        checkShape(declared, shape, outputNames.back());
        outputElementCounts.push_back(elementCount(shape));
        outputShapes.push_back(std::move(shape));
    }

    // Pointers are collected once the name lists are complete, because moving a string can move
    // its characters. The names must not change afterwards.
    inputNamePointers.clear();
    for (const auto& s : inputNames)
        inputNamePointers.push_back(s.c_str());
    outputNamePointers.clear();
    for (const auto& s : outputNames)
        outputNamePointers.push_back(s.c_str());
}

// Changes only the last dimension of the audio input and output: going from 512 to 128 turns [1,
// 1, 512] into [1, 1, 128]. Prepared runs keep their own lengths and stay valid.
void OnnxModel::setBlockSize(int64_t numSamples)
{
    if (numSamples == blockSize)
        return;
    blockSize = numSamples;
    if (!inputShapes.empty() && inputShapes.back().size() >= 2)
    {
        inputShapes.back().back() = numSamples;
        inputElementCounts.back() = elementCount(inputShapes.back());
    }
    if (!outputShapes.empty() && outputShapes.back().size() >= 2)
    {
        outputShapes.back().back() = numSamples;
        outputElementCounts.back() = elementCount(outputShapes.back());
    }
}

// The shape an input of the given length is run with: the audio input (the last one given) keeps
// every dimension but its last, which follows the data; other inputs fill their open dimensions.
std::vector<int64_t> OnnxModel::inputShapeFor(size_t index, int64_t length, bool audio) const
{
    auto shape = inputShapes[index];
    if (audio && shape.size() >= 2)
    {
        if (shape[0] < 1)
            shape[0] = 1;
        int64_t others = 1;
        for (size_t d = 0; d + 1 < shape.size(); ++d)
            others *= std::max<int64_t>(shape[d], 1);
        // For [1, 2, 512] and 256 values the last dimension becomes 128. The division drops a
        // remainder, which prepareBlockRun() detects by comparing the element count with the block
        // length.
        shape.back() = length / others;
        return shape;
    }
    for (size_t d = 0; d < shape.size(); ++d)
    {
        if (shape[d] != -1)
            continue;
        if (d == 0)
        {
            shape[d] = 1;
            continue;
        }
        // Dimensions still open count as one here, so the first open one takes the whole
        // remainder: [1, -1, -1] with 10 values becomes [1, 10, 1].
        int64_t others = 1;
        for (size_t k = 0; k < shape.size(); ++k)
            if (k != d)
                others *= std::max<int64_t>(shape[k], 1);
        shape[d] = length / others;
    }
    return shape;
}

// Returns true once a usable run for this length is kept, including one prepared earlier. False
// leaves the model usable, as run() can still build its tensors per call. It may drop an older
// entry, so it must not overlap run().
bool OnnxModel::prepareBlockRun(int64_t numSamples)
{
    if (session == nullptr || numSamples < 1 || inputShapes.empty() || outputShapes.empty())
        return false;
    if (hasPreparedBlockRun(numSamples))
        return true;

    const auto fixed = [](const std::vector<int64_t>& shape, bool audio)
    {
        for (size_t d = 0; d < shape.size(); ++d)
            if (shape[d] < 1 && !(audio && d + 1 == shape.size()))
                return false;
        return true;
    };

    try
    {
        auto prepared = std::make_unique<PreparedRun>();
        prepared->numSamples = numSamples;
        // The tensors point into these buffers: no buffer may move once its tensor exists.
        prepared->inputs.reserve(inputShapes.size());
        prepared->outputs.reserve(outputShapes.size());
        for (size_t j = 0; j < inputShapes.size(); ++j)
        {
            const bool audio = j + 1 == inputShapes.size();
            // Side inputs have no length of their own here, so their declared count is used, with
            // open dimensions as one. A caller passing another size does not match this prepared
            // run.
            auto shape = inputShapeFor(j, audio ? numSamples : elementCount(inputShapes[j]), audio);
            if (!fixed(shape, audio) || (audio && (shape.size() < 2 || elementCount(shape) != numSamples)))
                return false;
            prepared->inputs.emplace_back((size_t) elementCount(shape), 0.0f);
            auto& buffer = prepared->inputs.back();
            prepared->inputValues.push_back(
                Ort::Value::CreateTensor<float>(*cpuMemory, buffer.data(), buffer.size(), shape.data(), shape.size()));
        }
        for (size_t m = 0; m < outputShapes.size(); ++m)
        {
            const bool audio = m + 1 == outputShapes.size();
            auto shape = outputShapes[m];
            if (audio && shape.size() >= 2)
            {
                int64_t others = 1;
                for (size_t d = 0; d + 1 < shape.size(); ++d)
                    others *= std::max<int64_t>(shape[d], 1);
                shape.back() = numSamples / others;
            }
            // Output buffers need their size before the run, so an output that still has an open
            // dimension cannot be prepared.
            if (!fixed(shape, false))
                return false;
            prepared->outputs.emplace_back((size_t) elementCount(shape), 0.0f);
            auto& buffer = prepared->outputs.back();
            prepared->outputValues.push_back(
                Ort::Value::CreateTensor<float>(*cpuMemory, buffer.data(), buffer.size(), shape.data(), shape.size()));
        }

        // One run here, off the audio thread, finds outputs whose length is not the block's (the
        // runtime reports them only when it runs); the buffers are the run's own, nothing carries
        // over into the next real run. A failure is an answer here, not an error worth a log line.
        Ort::RunOptions quiet;
        quiet.SetRunLogSeverityLevel(ORT_LOGGING_LEVEL_FATAL);
        session->Run(quiet, inputNamePointers.data(), prepared->inputValues.data(),
                     prepared->inputValues.size(), outputNamePointers.data(), prepared->outputValues.data(),
                     prepared->outputValues.size());

        // The entry prepared longest ago goes first, however recently it was used: preparing 64,
        // 128, 256 and then 512 drops 64.
        constexpr size_t kept = 3;
        if (preparedRuns.size() >= kept)
            preparedRuns.erase(preparedRuns.begin());
        preparedRuns.push_back(std::move(prepared));
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool OnnxModel::hasPreparedBlockRun(int64_t numSamples) const noexcept
{
    for (const auto& p : preparedRuns)
        if (p->numSamples == numSamples && p->usable)
            return true;
    return false;
}

// Finds the entry by audio length, then requires each input to match its buffer's size, since
// runPrepared() copies without checking. run() has already turned away an empty list, so back()
// exists.
OnnxModel::PreparedRun* OnnxModel::preparedRunFor(const std::vector<std::vector<float>>& inputs) noexcept
{
    if (inputs.size() != inputShapes.size())
        return nullptr;
    const auto n = (int64_t) inputs.back().size();
    for (auto& p : preparedRuns)
    {
        if (p->numSamples != n || !p->usable)
            continue;
        for (size_t j = 0; j < inputs.size(); ++j)
            if (inputs[j].size() != p->inputs[j].size())
                return nullptr;
        return p.get();
    }
    return nullptr;
}

// Copies through the prepared tensors. Should a run still fail here, the prepared run is set aside
// and the building path takes over.
bool OnnxModel::runPrepared(PreparedRun& prepared, const std::vector<std::vector<float>>& inputs,
                            std::vector<std::vector<float>>& outputs)
{
    for (size_t j = 0; j < inputs.size(); ++j)
        std::copy(inputs[j].begin(), inputs[j].end(), prepared.inputs[j].begin());
    try
    {
        session->Run(Ort::RunOptions { nullptr }, inputNamePointers.data(), prepared.inputValues.data(),
                     prepared.inputValues.size(), outputNamePointers.data(), prepared.outputValues.data(),
                     prepared.outputValues.size());
    }
    catch (const std::exception&)
    {
        // The caller's outputs are still untouched at this point, so run() can repeat the block
        // through the building path.
        prepared.usable = false;
        return false;
    }
    // The list only grows, and assign reuses each vector's capacity, so repeated blocks of one
    // size need no new output memory.
    if (outputs.size() < prepared.outputs.size())
        outputs.resize(prepared.outputs.size());
    for (size_t m = 0; m < prepared.outputs.size(); ++m)
        outputs[m].assign(prepared.outputs[m].begin(), prepared.outputs[m].end());
    return true;
}

// The audio length is taken from the last input. When the session's run fails, outputs keep their
// earlier contents and the caller gets no error.
void OnnxModel::run(const std::vector<std::vector<float>>& inputs, std::vector<std::vector<float>>& outputs)
{
    if (session == nullptr || inputs.empty())
        return;

    try
    {
        const auto n = (int64_t) inputs.back().size();
        if (n != blockSize)
            setBlockSize(n);

        if (auto* prepared = preparedRunFor(inputs))
            if (runPrepared(*prepared, inputs, outputs))
                return;

        // No prepared run served this block, so tensors are built for this call, which allocates.
        std::vector<Ort::Value> tensors;
        std::vector<const char*> inNames;
        const size_t count = std::min(inputs.size(), inputShapes.size());
        tensors.reserve(count);
        inNames.reserve(count);

        for (size_t j = 0; j < count; ++j)
        {
            const auto& vec = inputs[j];
            // One empty input abandons the whole run through the handlers below.
            if (vec.empty())
                throw std::runtime_error("Empty input tensor at index " + std::to_string(j));

            auto shape = inputShapeFor(j, (int64_t) vec.size(), j + 1 == inputs.size());
            // The tensor borrows the caller's memory, so the inputs must stay unchanged until Run
            // returns. The cast is there because CreateTensor takes a non-const pointer.
            tensors.push_back(Ort::Value::CreateTensor<float>(*cpuMemory, const_cast<float*>(vec.data()), vec.size(),
                                                              shape.data(), shape.size()));
            inNames.push_back(inputNames[j].c_str());
        }

        auto results = session->Run(Ort::RunOptions { nullptr }, inNames.data(), tensors.data(), tensors.size(),
                                    outputNamePointers.data(), outputNamePointers.size());

        if (outputs.size() < results.size())
            outputs.resize(results.size());
        for (size_t m = 0; m < results.size(); ++m)
        {
            // Sizes come from the actual result, so an output whose length differs from the
            // declared shape is still copied in full.
            const auto info = results[m].GetTensorTypeAndShapeInfo();
            const auto elements = info.GetElementCount();
            const float* src = results[m].GetTensorData<float>();
            outputs[m].assign(src, src + elements);
        }
    }
    catch (const Ort::Exception&)
    {
    }
    catch (const std::exception&)
    {
    }
}
