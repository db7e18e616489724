#include "modules/nam/NamModelLoader.h"

#include "modules/nam/NamConfigNumbers.h"
#include "modules/nam/NamEngine.h"
#include "modules/nam/NamLstm.h"
#include "modules/nam/NamWaveNet.h"
#include "storage/FileBytes.h"
#include "storage/SafeJsonReader.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace halvek::nam
{
namespace
{
float loudnessOf(const nlohmann::json& root, bool& present)
{
    present = false;
    const auto meta = root.find("metadata");
    if (meta == root.end() || !meta->is_object())
        return 0.0f;
    const auto loud = meta->find("loudness");
    if (loud == meta->end() || !loud->is_number())
        return 0.0f;
    constexpr double largest = static_cast<double>(std::numeric_limits<float>::max());
    const double value = loud->get<double>();
    present = value >= -largest && value <= largest;
    return present ? static_cast<float>(value) : 0.0f;
}

const nlohmann::json& configOf(const nlohmann::json& root)
{
    const auto it = root.find("config");
    if (it == root.end() || !it->is_object())
        throw std::runtime_error("missing \"config\" object");
    return *it;
}

// Refuses a capture whose config asks for more than any capture needs, or for another number of
// weights than the file holds, before anything of that size is allocated.
void checkFootprint(const nlohmann::json& root, const Footprint& footprint)
{
    constexpr std::uint64_t bytesPerFloat = sizeof(float);
    if (footprint.floats > ModelLoader::maxModelBytes / bytesPerFloat)
        throw std::runtime_error("capture too large: its configuration needs " +
                                 (footprint.floats == Footprint::saturated
                                      ? std::string("more than 2^64 floats")
                                      : std::to_string(footprint.floats / (1024 * 1024 / bytesPerFloat)) + " MB") +
                                 " of buffers, more than the " +
                                 std::to_string(ModelLoader::maxModelBytes / (1024 * 1024)) + " MB any capture needs");
    const auto it = root.find("weights");
    if (it == root.end() || !it->is_array())
        throw std::runtime_error("missing \"weights\" array");
    if (footprint.weights != it->size())
        throw std::runtime_error("weight count mismatch: the file has " + std::to_string(it->size()) +
                                 " weights, the configuration needs " +
                                 (footprint.weights == Footprint::saturated ? std::string("more than 2^64")
                                                                            : std::to_string(footprint.weights)));
    if (footprint.multiplyAdds > ModelLoader::maxMultiplyAddsPerSample)
        throw std::runtime_error("capture too costly to play: it needs " +
                                 (footprint.multiplyAdds == Footprint::saturated
                                      ? std::string("more than 2^64")
                                      : std::to_string(footprint.multiplyAdds)) +
                                 " multiply-adds per sample, more than the " +
                                 std::to_string(ModelLoader::maxMultiplyAddsPerSample) + " any amp capture needs");
}

void checkSameRate(const nlohmann::json& outer, const nlohmann::json& nested, const char* what)
{
    if (ModelLoader::sampleRateOf(outer) != ModelLoader::sampleRateOf(nested))
        throw std::runtime_error(std::string("mismatched sample rates: ") + what + " runs at " +
                                 std::to_string(ModelLoader::sampleRateOf(nested)) + " Hz, the capture at " +
                                 std::to_string(ModelLoader::sampleRateOf(outer)) + " Hz");
}
} // namespace

std::unique_ptr<Model> ModelLoader::loadFile(const std::string& path, const LoadOptions& options)
{
    std::string text;
    const juce::File file(juce::String::fromUTF8(path.data(), (int) path.size()));
    FileReadFailure why{};
    if (const auto read = readFileBytes(file, (juce::int64) maxFileBytes, text, 0, &why); read.failed())
    {
        if (why == FileReadFailure::missing || why == FileReadFailure::cannotOpen)
            throw std::runtime_error("cannot open file");
        if (why == FileReadFailure::tooLarge)
            throw std::runtime_error("file larger than " + std::to_string(maxFileBytes) + " bytes");
        throw std::runtime_error("cannot read file: " + read.getErrorMessage().toStdString());
    }
    return loadText(text, options);
}

std::unique_ptr<Model> ModelLoader::loadText(const std::string& text, const LoadOptions& options)
{
    if (text.size() > maxFileBytes)
        throw std::runtime_error("capture larger than " + std::to_string(maxFileBytes) + " bytes");
    nlohmann::json root;
    if (const auto parsed = SafeJsonReader::parse(std::string_view(text), root); parsed.failed())
        throw std::runtime_error("bad JSON: " + parsed.getErrorMessage().toStdString());
    return loadJson(root, options);
}

std::unique_ptr<Model> ModelLoader::loadJson(const nlohmann::json& root, const LoadOptions& options)
{
    auto model = buildJson(root, options);
    model->setMaxBlockSize(options.maxBlockSize);
    if (options.prewarm)
    {
        const auto prewarm = model->resetAndPrewarm(options.stop);
        if (prewarm == Model::Prewarm::stopped)
            throw std::runtime_error("load stopped before the capture settled");
        // Zeros in, and not a finite number out: every block it played would be noise or NaN.
        if (prewarm == Model::Prewarm::notFinite)
            throw std::runtime_error("the capture's output is not a finite number (its weights overflow)");
    }
    return model;
}

std::unique_ptr<Model> ModelLoader::buildJson(const nlohmann::json& root, const LoadOptions& options)
{
    registerNamParsers();
    if (options.nesting > maxNesting)
        throw std::runtime_error("captures nested more than " + std::to_string(maxNesting) + " deep");
    if (!root.is_object())
        throw std::runtime_error("a capture must be a JSON object");
    checkVersion(root);
    const auto arch = root.find("architecture");
    if (arch == root.end() || !arch->is_string())
        throw std::runtime_error("missing \"architecture\"");

    try
    {
        auto model = ParserRegistry::instance().find(arch->get<std::string>())(root, options);
        model->setSampleRate(sampleRateOf(root));
        bool present = false;
        const float loudness = loudnessOf(root, present);
        model->setLoudness(present, loudness);
        return model;
    }
    catch (const nlohmann::json::exception& e)
    {
        // Wrong types or missing keys inside the config.
        throw std::runtime_error(std::string("bad ") + arch->get<std::string>() + " config: " + e.what());
    }
}

void ModelLoader::checkVersion(const nlohmann::json& root)
{
    const auto it = root.find("version");
    if (it == root.end() || !it->is_string())
        throw std::runtime_error("missing \"version\"");
    const std::string text = it->get<std::string>();
    int major = 0, minor = 0, patch = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%d.%d.%d%c", &major, &minor, &patch, &tail) != 3 || major < 0 || minor < 0 ||
        patch < 0)
        throw std::runtime_error("unreadable version \"" + text + "\"");
    if (major != 0 || minor < 5 || minor > 7)
        throw std::runtime_error("unsupported version " + text + " (supported: 0.5.0 to 0.7.x)");
}

double ModelLoader::sampleRateOf(const nlohmann::json& root)
{
    const auto it = root.find("sample_rate");
    if (it == root.end() || it->is_null())
        return 48000.0;
    if (!it->is_number() || !(it->get<double>() >= minSampleRate && it->get<double>() <= maxSampleRate))
        throw std::runtime_error("bad \"sample_rate\"");
    return it->get<double>();
}

std::vector<float> ModelLoader::weightsOf(const nlohmann::json& root)
{
    const auto it = root.find("weights");
    if (it == root.end() || !it->is_array())
        throw std::runtime_error("missing \"weights\" array");
    std::vector<float> weights;
    weights.reserve(it->size());
    for (const auto& w : *it)
    {
        if (!w.is_number())
            throw std::runtime_error("\"weights\" holds a value that is not a number");
        weights.push_back(finiteFloat(w, "weight " + std::to_string(weights.size())));
    }
    return weights;
}

std::unique_ptr<Model> ModelLoader::readWaveNet(const nlohmann::json& root, const LoadOptions& options)
{
    const auto& config = configOf(root);
    std::unique_ptr<WaveNet> condition;
    const auto cond = config.find("condition_dsp");
    if (cond != config.end() && !cond->is_null())
    {
        checkSameRate(root, *cond, "the condition_dsp");
        auto inner = options;
        ++inner.nesting;
        auto nested = buildJson(*cond, inner);
        condition.reset(dynamic_cast<WaveNet*>(nested.get()));
        if (condition == nullptr)
            throw std::runtime_error("condition_dsp must be a WaveNet");
        nested.release();
    }
    auto model = std::make_unique<WaveNet>(config, std::move(condition), options.fastMath);
    checkFootprint(root, model->footprint());
    const auto weights = weightsOf(root);
    WeightReader reader(weights);
    model->load(reader);
    reader.finish();
    return model;
}

std::unique_ptr<Model> ModelLoader::readLstm(const nlohmann::json& root, const LoadOptions& options)
{
    auto model = std::make_unique<Lstm>(configOf(root), options.fastMath);
    checkFootprint(root, model->footprint());
    const auto weights = weightsOf(root);
    WeightReader reader(weights);
    model->load(reader);
    reader.finish();
    // The learned state depends on the rate for prewarm; the loader sets it again after us.
    model->setSampleRate(sampleRateOf(root));
    return model;
}

std::unique_ptr<Model> ModelLoader::readSlimmableContainer(const nlohmann::json& root, const LoadOptions& options)
{
    const auto& config = configOf(root);
    const auto subs = config.find("submodels");
    if (subs == config.end() || !subs->is_array() || subs->empty())
        throw std::runtime_error("SlimmableContainer without submodels");
    // The player runs at size 1.0: the first submodel whose max_value reaches it.
    const nlohmann::json* chosen = nullptr;
    double previous = -1.0e300;
    for (const auto& sub : *subs)
    {
        if (!sub.is_object() || !sub.contains("model") || !sub.contains("max_value") || !sub["max_value"].is_number())
            throw std::runtime_error("SlimmableContainer submodel needs \"max_value\" and \"model\"");
        const double maxValue = sub["max_value"].get<double>();
        if (maxValue < previous)
            throw std::runtime_error("SlimmableContainer submodels are not in ascending max_value order");
        previous = maxValue;
        checkSameRate(root, sub["model"], "a submodel");
        if (chosen == nullptr && maxValue >= 1.0)
            chosen = &sub["model"];
    }
    if (chosen == nullptr)
        throw std::runtime_error("SlimmableContainer has no submodel for size 1.0");
    if (!weightsOf(root).empty())
        throw std::runtime_error("weight count mismatch: a SlimmableContainer holds no weights of its own");
    auto inner = options;
    ++inner.nesting;
    return buildJson(*chosen, inner);
}
} // namespace halvek::nam
