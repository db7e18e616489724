/*
 * Turns the text of a capture into a Model that is ready to run. Control passes from loadFile() to
 * loadText() to loadJson(), which has buildJson() build the model, then sizes and prewarms it.
 * buildJson() checks the version and picks a reader by architecture. The WaveNet and LSTM readers
 * build the model from its config, check its footprint, and only then unpack and load the weights.
 * A nested capture goes through buildJson() again with its nesting raised by one, so sizing and
 * prewarm happen once, on the outermost model.
 */
#include "modules/nam/NamModelLoader.h"

#include "modules/nam/NamConfigNumbers.h"
#include "modules/nam/NamEngine.h"
#include "modules/nam/NamLstm.h"
#include "modules/nam/NamWaveNet.h"
#include "storage/FileBytes.h"
#include "storage/JsonDocumentParser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace halvek::nam
{
namespace
{
// A missing or non-numeric loudness is no error: present stays false and the capture loads without
// one.
float loudnessOf(const nlohmann::json& root, bool& present)
{
    present = false;
    const auto meta = root.find("metadata");
    if (meta == root.end() || !meta->is_object())
        return 0.0f;
    const auto loud = meta->find("loudness");
    if (loud == meta->end() || !loud->is_number())
        return 0.0f;
    // The range is tested in double, since converting a double beyond float's range to float is
    // undefined. A loudness of 1e39 therefore counts as absent, and so does a NaN, which fails
    // both comparisons.
    constexpr double largest = static_cast<double>(std::numeric_limits<float>::max());
    const double value = loud->get<double>();
    present = value >= -largest && value <= largest;
    return present ? static_cast<float>(value) : 0.0f;
}

// The result refers into root, so root has to outlive it.
const nlohmann::json& configOf(const nlohmann::json& root)
{
    const auto it = root.find("config");
    if (it == root.end() || !it->is_object())
        throw std::runtime_error("missing \"config\" object");
    return *it;
}

// The "weights" as the reader leaves them (packed floats, or the count of a list that holds anything
// but numbers), or a plain array in a capture not read from text.
const nlohmann::json& weightsMember(const nlohmann::json& root)
{
    const auto it = root.find("weights");
    if (it == root.end() || !(it->is_array() || it->is_binary()))
        throw std::runtime_error("missing \"weights\" array");
    return *it;
}

bool holdsOnlyNumbers(const nlohmann::json& weights)
{
    // A subtype on the binary value marks the form that carries just a count; without one the
    // bytes are the floats themselves.
    if (weights.is_binary())
        return !weights.get_binary().has_subtype();
    return std::all_of(weights.begin(), weights.end(), [](const nlohmann::json& w) { return w.is_number(); });
}

// Gives the number of entries in each form without unpacking any: 12 packed bytes are 3 weights,
// and a list with a stray string still reports its full length.
std::size_t weightCount(const nlohmann::json& weights)
{
    if (!weights.is_binary())
        return weights.size();
    const auto& bytes = weights.get_binary();
    if (!bytes.has_subtype())
        return bytes.size() / sizeof(float);
    std::uint64_t count = 0;
    // Copied rather than read through a cast pointer, because the byte buffer promises no
    // alignment for a 64-bit integer.
    std::memcpy(&count, bytes.data(), sizeof(count));
    return (std::size_t) count;
}

// Refuses a capture whose config asks for more than any capture needs, or for another number of
// weights than the file holds, before anything of that size is allocated.
void checkFootprint(const nlohmann::json& root, const Footprint& footprint)
{
    constexpr std::uint64_t bytesPerFloat = sizeof(float);
    // The limit is divided instead of the count multiplied, so a huge count cannot wrap around: 64
    // MB at 4 bytes each allows 16777216 floats. The message divides by 262144 floats per MB, so
    // 20000000 floats read as 76 MB.
    if (footprint.floats > ModelLoader::maxModelBytes / bytesPerFloat)
        throw std::runtime_error("capture too large: its configuration needs " +
                                 (footprint.floats == Footprint::saturated
                                      ? std::string("more than 2^64 floats")
                                      : std::to_string(footprint.floats / (1024 * 1024 / bytesPerFloat)) + " MB") +
                                 " of buffers, more than the " +
                                 std::to_string(ModelLoader::maxModelBytes / (1024 * 1024)) + " MB any capture needs");
    const auto count = weightCount(weightsMember(root));
    // This works from the count alone, so a list of the wrong length is reported as such even when
    // it also holds something that is not a number.
    if (footprint.weights != count)
        throw std::runtime_error("weight count mismatch: the file has " + std::to_string(count) +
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

// Every name the readers of a capture look up. An object of a capture holds a few dozen members;
// one of more keeps beyond the first of them only these names, so that a file of millions of names
// no reader asks for costs no more to read than its bytes (a tree of them took seconds to build).
const JsonDocumentParser::Options& captureReading()
{
    static const JsonDocumentParser::Options options = []
    {
        // A key that a reader starts to look up has to be added here too, or an object with many
        // members may lose it. The views point at string literals, which live as long as the
        // program.
        static const std::unordered_set<std::string_view> names = {
            // the capture
            "version", "architecture", "config", "weights", "sample_rate", "metadata", "loudness",
            // WaveNet
            "layers", "in_channels", "head", "head_scale", "condition_dsp", "input_size", "condition_size", "channels",
            "bottleneck", "dilations", "kernel_size", "kernel_sizes", "gating_mode", "gated", "activation",
            "secondary_activation", "groups_input", "groups_input_mixin", "head_size", "head_bias", "out_channels",
            "bias", "head_dilation", "layer1x1", "head1x1", "active", "groups", "shift", "conv_pre_film",
            "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film", "activation_pre_film",
            "activation_post_film", "layer1x1_post_film", "head1x1_post_film",
            // activations
            "type", "negative_slope", "negative_slopes", "min_val", "max_val", "min_slope", "max_slope",
            // LSTM
            "num_layers", "hidden_size",
            // SlimmableContainer
            "submodels", "max_value", "model"};
        // Millions of names go past this test: most are turned away by their first letter and length
        // before any is hashed.
        static const auto lengthsByFirstLetter = []
        {
            // Bit n of an entry is set when a wanted name with that first letter has n characters.
            // "version" sets bit 7 for 'v', so "value", with 5 characters, is turned away without
            // hashing.
            std::array<std::uint64_t, 256> lengths{};
            for (const auto name : names)
                lengths[(unsigned char) name.front()] |= std::uint64_t(1) << name.size();
            return lengths;
        }();
        JsonDocumentParser::Options o;
        o.keepMember = [](std::string_view name)
        {
            // The order matters: front() needs a non-empty name, and a shift of a 64-bit value by
            // 64 or more is undefined. Every wanted name must therefore stay under 64 characters.
            return !name.empty() && name.size() < 64 &&
                   (lengthsByFirstLetter[(unsigned char) name.front()] >> name.size() & 1) != 0 &&
                   names.count(name) > 0;
        };
        // Names the member that is packed into binary as it is read, the form weightsMember()
        // accepts beside a plain array.
        o.floatListName = "weights";
        return o;
    }();
    return options;
}

// The rates must be exactly equal. An absent rate counts as 48000, so a nested capture that states
// 48000 matches an outer one that states none. A rate out of range throws from sampleRateOf()
// before the comparison.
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
    // Read as raw bytes: a string would first be zeroed over the whole 64 MB a capture may take.
    juce::MemoryBlock text;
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
    // The view borrows the bytes of text, which stay alive until loadText() has parsed them and
    // returned.
    return loadText(std::string_view(static_cast<const char*>(text.getData()), text.getSize()), options);
}

std::unique_ptr<Model> ModelLoader::loadText(std::string_view text, const LoadOptions& options)
{
    // Callers may hand over text that did not come through loadFile(), so the size limit is
    // applied here as well.
    if (text.size() > maxFileBytes)
        throw std::runtime_error("capture larger than " + std::to_string(maxFileBytes) + " bytes");
    nlohmann::json root;
    if (const auto parsed = JsonDocumentParser::parse(text, root, captureReading()); parsed.failed())
        throw std::runtime_error("bad JSON: " + parsed.getErrorMessage().toStdString());
    return loadJson(root, options);
}

std::unique_ptr<Model> ModelLoader::loadJson(const nlohmann::json& root, const LoadOptions& options)
{
    auto model = buildJson(root, options);
    // The block size is set before the prewarm, which runs in frames of that size and would
    // otherwise choose 128 itself. With options.prewarm off, the state is not reset here and that
    // call is left to the caller.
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
    // Runs on every build, nested ones included, so it has to tolerate repeated calls.
    registerNamParsers();
    // Bounds the recursion through condition_dsp and submodels: a nesting of 8 still passes, 9
    // throws.
    if (options.nesting > maxNesting)
        throw std::runtime_error("captures nested more than " + std::to_string(maxNesting) + " deep");
    if (!root.is_object())
        throw std::runtime_error("a capture must be a JSON object");
    checkVersion(root);
    const auto arch = root.find("architecture");
    if (arch == root.end() || !arch->is_string())
        throw std::runtime_error("missing \"architecture\"");

    // The JSON library's exceptions do not derive from std::runtime_error, so they are converted
    // to keep the promise made to callers. A reader's own runtime_error passes through unchanged,
    // and so does one from a nested capture, which was already worded in its own call.
    try
    {
        auto model = ParserRegistry::instance().find(arch->get<std::string>())(root, options);
        // Set before loadJson() prewarms, because the length of an LSTM's prewarm follows the
        // rate: 24000 samples at 48000 Hz.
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
    // The trailing %c catches anything after the patch number. "0.5.4" converts 3 fields and
    // passes, "0.5.4b" converts 4 and "0.5" only 2, so both are refused.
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
    // A null rate was already taken as absent. Both limits are allowed, and the negated form also
    // refuses a NaN, which fails every comparison.
    if (!it->is_number() || !(it->get<double>() >= minSampleRate && it->get<double>() <= maxSampleRate))
        throw std::runtime_error("bad \"sample_rate\"");
    return it->get<double>();
}

std::vector<float> ModelLoader::weightsOf(const nlohmann::json& root)
{
    const auto& list = weightsMember(root);
    // Has to come before the binary branch: the bytes of a bare count would otherwise be copied
    // out as if they were weights.
    if (!holdsOnlyNumbers(list))
        throw std::runtime_error("\"weights\" holds a value that is not a number");
    if (list.is_binary())
    {
        std::vector<float> weights(weightCount(list));
        if (!weights.empty()) // an empty list has no bytes to copy from (a null pointer)
            std::memcpy(weights.data(), list.get_binary().data(), weights.size() * sizeof(float));
        return weights;
    }
    std::vector<float> weights;
    weights.reserve(list.size());
    constexpr double largest = static_cast<double>(std::numeric_limits<float>::max());
    for (const auto& w : list)
    {
        // Millions of them: the reason is worded only for the one that fails.
        const double d = w.get<double>();
        // Negated so that a NaN is refused too. weights.size() is the index of the failing entry,
        // since those before it have all been pushed: after three good ones the message says
        // weight 3.
        if (!(d >= -largest && d <= largest))
            throw std::runtime_error("weight " + std::to_string(weights.size()) + " lies beyond the range of a float");
        weights.push_back(static_cast<float>(d));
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
        // For a moment both pointers hold the same object. If the cast fails, condition stays null
        // and nested still deletes the model when the throw unwinds; if it succeeds, the release()
        // below leaves condition as sole owner and prevents a double delete.
        condition.reset(dynamic_cast<WaveNet*>(nested.get()));
        if (condition == nullptr)
            throw std::runtime_error("condition_dsp must be a WaveNet");
        nested.release();
    }
    // The condition model comes with its own weights already loaded by its own reader, and is
    // owned by the new model from here on.
    auto model = std::make_unique<WaveNet>(config, std::move(condition), options.fastMath);
    // Runs before weightsOf() makes its copy of the list and before load() allocates, so an
    // oversized config is refused while it is still cheap.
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

// Checks the whole list but builds only one submodel, and returns that model itself with no
// wrapper. buildJson() then sets the rate and loudness from the container, so a loudness given
// only by the submodel does not survive.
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
        // Equal values are allowed, and the first of them wins. With limits 0.5, 1.0 and 2.0 the
        // second is chosen; the third is still checked for order and rate.
        if (maxValue < previous)
            throw std::runtime_error("SlimmableContainer submodels are not in ascending max_value order");
        previous = maxValue;
        checkSameRate(root, sub["model"], "a submodel");
        if (chosen == nullptr && maxValue >= 1.0)
            chosen = &sub["model"];
    }
    if (chosen == nullptr)
        throw std::runtime_error("SlimmableContainer has no submodel for size 1.0");
    // The member itself is still required: weightsOf() throws when "weights" is missing, so a
    // container has to carry an empty list.
    if (!weightsOf(root).empty())
        throw std::runtime_error("weight count mismatch: a SlimmableContainer holds no weights of its own");
    auto inner = options;
    ++inner.nesting;
    return buildJson(*chosen, inner);
}
} // namespace halvek::nam
