#include "gearpack/OnnxModel.h"

#include "gearpack/OrtApi.h"

#include <onnxruntime_cxx_api.h>

#include <mutex>
#include <stdexcept>

namespace
{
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

int64_t elementCount(const std::vector<int64_t>& shape)
{
    int64_t n = 1;
    for (auto d : shape)
        n *= std::max<int64_t>(d, 1);
    return n;
}
} // namespace

Ort::Env& OnnxModel::acquireEnvironment()
{
    auto& shared = sharedEnvironment();
    const std::lock_guard lock(shared.mutex);
    if (shared.env == nullptr)
        shared.env = std::make_unique<Ort::Env>(ORT_LOGGING_LEVEL_WARNING, "Sorvane");
    ++shared.refCount;
    return *shared.env;
}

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

OnnxModel::OnnxModel(const void* data, size_t numBytes, const juce::String& modelName) : name(modelName)
{
    loadFromMemory(data, numBytes);
}

OnnxModel::~OnnxModel()
{
    session.reset();
    sessionOptions.reset();
    cpuMemory.reset();
    allocator.reset();
    if (holdsEnvironment)
        releaseEnvironment();
}

void OnnxModel::loadFromMemory(const void* data, size_t numBytes)
{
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
        sessionOptions->SetIntraOpNumThreads(1);
        sessionOptions->SetGraphOptimizationLevel(ORT_ENABLE_ALL);

        session = std::make_unique<Ort::Session>(env, data, numBytes, *sessionOptions);
        cpuMemory = std::make_unique<Ort::MemoryInfo>(
            Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault));
        allocator = std::make_unique<Ort::AllocatorWithDefaultOptions>();
        readNamesAndShapes();
    }
    catch (const Ort::Exception& e)
    {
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

    const auto applyLoadRule = [this](std::vector<int64_t>& shape, bool isLast)
    {
        if (!shape.empty() && shape[0] == -1)
            shape[0] = 1;
        if (isLast && shape.size() >= 2)
            for (size_t d = 1; d < shape.size(); ++d)
                if (shape[d] == -1)
                    shape[d] = blockSize;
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
        std::string inputName = nameHolder.get();
        if (inputName.empty())
            throw std::runtime_error("Empty input name");
        inputNames.push_back(std::move(inputName));
        auto shape = readShape(session->GetInputTypeInfo(i));
        applyLoadRule(shape, i + 1 == numInputs);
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
        applyLoadRule(shape, i + 1 == numOutputs);
        outputElementCounts.push_back(elementCount(shape));
        outputShapes.push_back(std::move(shape));
    }
}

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

void OnnxModel::run(const std::vector<std::vector<float>>& inputs, std::vector<std::vector<float>>& outputs)
{
    if (session == nullptr || inputs.empty())
        return;

    try
    {
        const auto n = (int64_t) inputs.back().size();
        if (n != blockSize)
            setBlockSize(n);

        std::vector<Ort::Value> tensors;
        std::vector<const char*> inNames;
        const size_t count = std::min(inputs.size(), inputShapes.size());
        tensors.reserve(count);
        inNames.reserve(count);

        for (size_t j = 0; j < count; ++j)
        {
            const auto& vec = inputs[j];
            if (vec.empty())
                throw std::runtime_error("Empty input tensor at index " + std::to_string(j));

            auto shape = inputShapes[j];
            const auto length = (int64_t) vec.size();
            if (j + 1 == inputs.size() && shape.size() >= 2)
            {
                if (shape[0] < 1)
                    shape[0] = 1;
                int64_t others = 1;
                for (size_t d = 0; d + 1 < shape.size(); ++d)
                    others *= std::max<int64_t>(shape[d], 1);
                shape.back() = length / others;
            }
            else
            {
                for (size_t d = 0; d < shape.size(); ++d)
                {
                    if (shape[d] != -1)
                        continue;
                    if (d == 0)
                    {
                        shape[d] = 1;
                        continue;
                    }
                    int64_t others = 1;
                    for (size_t k = 0; k < shape.size(); ++k)
                        if (k != d)
                            others *= std::max<int64_t>(shape[k], 1);
                    shape[d] = length / others;
                }
            }

            tensors.push_back(Ort::Value::CreateTensor<float>(*cpuMemory, const_cast<float*>(vec.data()), vec.size(),
                                                              shape.data(), shape.size()));
            inNames.push_back(inputNames[j].c_str());
        }

        std::vector<const char*> outNames;
        outNames.reserve(outputNames.size());
        for (const auto& s : outputNames)
            outNames.push_back(s.c_str());

        auto results = session->Run(Ort::RunOptions { nullptr }, inNames.data(), tensors.data(), tensors.size(),
                                    outNames.data(), outNames.size());

        if (outputs.size() < results.size())
            outputs.resize(results.size());
        for (size_t m = 0; m < results.size(); ++m)
        {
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
