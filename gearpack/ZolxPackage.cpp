/*
 * Reads a gear package folder into memory and decides whether it is complete enough to use. load
 * reads the manifest, then the two required effect models, the optional param pair and the models
 * for further sample rates, and finally runs both validators. Model names taken from the manifest
 * pass the plain-name test before a path is built from them. Failures come back as a juce::Result
 * whose text names the folder or file, except for per-rate models, which are simply left empty.
 */
#include "gearpack/ZolxPackage.h"

#include "storage/FileBytes.h"
#include "storage/SafeJsonReader.h"

namespace halvek
{
namespace
{
// Lets a manifest leave out a main model's name and still find the file under its usual name.
juce::String orDefault(const juce::String& name, const char* fallback)
{
    return name.isEmpty() ? juce::String(fallback) : name;
}
} // namespace

// Both separators are refused on every platform, so "sub/a.onnx" and "sub\a.onnx" fail alike. Only
// the whole names "." and ".." are excluded; "..a.onnx" passes.
bool ZolxPackage::isPlainFileName(const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && !name.containsChar('/') && !name.containsChar('\\');
}

juce::Result ZolxPackage::readNamedModel(const juce::File& directory, const juce::String& name, juce::MemoryBlock& out)
{
    if (!isPlainFileName(name))
        return juce::Result::fail("ONNX file not found: " + directory.getFullPathName() + "/" + name);
    // The name test has to come first, because getChildFile follows ".." parts and accepts
    // absolute paths.
    return readModelFile(directory.getChildFile(name), out);
}

// Says nothing about size or readability, so a model found here can still fail when it is read.
bool ZolxPackage::namedModelExists(const juce::File& directory, const juce::String& name)
{
    return isPlainFileName(name) && directory.getChildFile(name).existsAsFile();
}

// Used both at registration and by load. It does not apply the rules of validateManifest; load
// does that afterwards.
juce::Result ZolxPackage::readManifest(const juce::File& directory, ZolxFile& out)
{
    if (!directory.isDirectory())
        return juce::Result::fail("Not a directory: " + directory.getFullPathName());

    const auto file = directory.getChildFile("manifest.json");
    if (!file.existsAsFile())
        return juce::Result::fail("Missing manifest.json in: " + directory.getFullPathName());

    std::string text;
    if (const auto read = SafeJsonReader::readFile(file, text); read.failed())
        return juce::Result::fail("Unreadable manifest.json in: " + directory.getFullPathName() + " (" +
                                  read.getErrorMessage() + ")");
    if (text.empty())
        return juce::Result::fail("Empty manifest.json in: " + directory.getFullPathName());

    return ZolxFile::fromJson(juce::String::fromUTF8(text.data(), (int) text.size()), out);
}

// Reads one model file with a size limit and turns each kind of failure into its own message.
// Success guarantees a non-empty block.
juce::Result ZolxPackage::readModelFile(const juce::File& file, juce::MemoryBlock& out)
{
    const auto path = file.getFullPathName();
    FileReadFailure why{};
    const auto read = readFileBytes(file, maxModelFileBytes, out, 0, &why);
    // There is no default case, so a compiler can warn when a new failure kind is added without a
    // message.
    switch (why)
    {
        case FileReadFailure::none:
            break;
        case FileReadFailure::missing:
            return juce::Result::fail("ONNX file not found: " + path);
        case FileReadFailure::tooLarge:
            return juce::Result::fail("ONNX file too large (>50MB): " + path);
        case FileReadFailure::cannotOpen:
            return juce::Result::fail("Cannot open ONNX file: " + path);
        case FileReadFailure::notRegularFile:
        case FileReadFailure::cannotRead:
            return juce::Result::fail("Failed to read ONNX file: " + path + " (" + read.getErrorMessage() + ")");
    }
    // An empty file can be read without any failure, so it needs a test of its own.
    if (out.isEmpty())
        return juce::Result::fail("ONNX file is empty: " + path);
    return juce::Result::ok();
}

// For per-rate models, where a gap is allowed: an empty name is skipped with no default file name,
// and an error is not reported.
void ZolxPackage::loadOptionalModel(const juce::File& directory, const juce::String& name, juce::MemoryBlock& block)
{
    if (name.isEmpty())
        return;
    // Drops whatever a failed read may have left, so an empty block reliably means "not
    // available".
    if (readNamedModel(directory, name, block).failed())
        block.reset();
}

// Works on a local package and moves it to the caller at the very end, so a failure leaves the
// caller's pointer as it was.
juce::Result ZolxPackage::load(const juce::File& directory, std::unique_ptr<ZolxPackage>& out)
{
    auto package = std::make_unique<ZolxPackage>();
    package->directory = directory;

    auto result = readManifest(directory, package->manifest);
    if (result.failed())
        return result;

    // A reference, so clearing has_param_model below changes the package's own manifest, which the
    // rate loop and validateModels then follow.
    auto& m = package->manifest;
    result = readNamedModel(directory, orDefault(m.effect_lite, "effect_lite.onnx"), package->effectLite);
    if (result.failed())
        return result;
    result = readNamedModel(directory, orDefault(m.effect_pro, "effect_pro.onnx"), package->effectPro);
    if (result.failed())
        return result;

    if (m.has_param_model)
    {
        const auto liteName = orDefault(m.param_lite, "param_lite.onnx");
        const auto proName = orDefault(m.param_pro, "param_pro.onnx");
        // The param models count only as a pair. With param_lite.onnx present and param_pro.onnx
        // missing, the flag is cleared and neither is read. If both exist but one is empty or too
        // large, the whole load fails.
        if (namedModelExists(directory, liteName) && namedModelExists(directory, proName))
        {
            result = readNamedModel(directory, liteName, package->paramLite);
            if (result.failed())
                return result;
            result = readNamedModel(directory, proName, package->paramPro);
            if (result.failed())
                return result;
        }
        else
        {
            m.has_param_model = false;
        }
    }

    for (const auto& [rate, names] : m.models_by_rate)
    {
        RateBlobs blobs;
        loadOptionalModel(directory, names.effect_lite, blobs.effectLite);
        loadOptionalModel(directory, names.effect_pro, blobs.effectPro);
        if (m.has_param_model)
        {
            loadOptionalModel(directory, names.param_lite, blobs.paramLite);
            loadOptionalModel(directory, names.param_pro, blobs.paramPro);
        }
        // A rate needs at least one effect model to be kept; param models alone are dropped, and
        // modelsForRate then finds nothing for that rate. A kept rate may still have empty blocks.
        if (blobs.effectLite.getSize() > 0 || blobs.effectPro.getSize() > 0)
            package->blobsByRate[rate] = std::move(blobs);
    }

    // The second check runs only if the first passes, so lastError describes the first problem
    // found. Since files are read earlier, a missing effect model is reported before a bad
    // manifest field.
    if (!package->validateManifest() || !package->validateModels())
        return juce::Result::fail("Invalid ZOLX directory: " + package->lastError);

    out = std::move(package);
    return juce::Result::ok();
}

// Stops at the first broken rule and leaves its text in lastError for load to pass on.
bool ZolxPackage::validateManifest()
{
    const auto fail = [this](const juce::String& text) {
        lastError = text;
        return false;
    };
    const auto& m = manifest;
    if (m.format_version.isEmpty())
        return fail("Missing format version");
    if (m.id.isEmpty())
        return fail("Missing module ID");
    if (m.name.isEmpty())
        return fail("Missing module name");
    if (m.type.isEmpty())
        return fail("Missing module type");
    // Compared with case, so "Amp" is refused.
    if (m.type != "amp" && m.type != "booster" && m.type != "comp" && m.type != "cab")
        return fail("Invalid module type: " + m.type);
    for (const auto& p : m.model_parameters)
        if (p.id.isEmpty())
            return fail("Model parameter missing ID");
    for (const auto& p : m.logic_parameters)
        if (p.id.isEmpty())
            return fail("Logic parameter missing ID");
    return true;
}

// Demands both effect blocks, and both param blocks while has_param_model is still set after
// load's pair check. Per-rate blocks are not looked at.
bool ZolxPackage::validateModels()
{
    const auto fail = [this](const juce::String& text) {
        lastError = text;
        return false;
    };
    if (effectLite.getSize() == 0)
        return fail("Empty LITE effect model");
    if (effectPro.getSize() == 0)
        return fail("Empty PRO effect model");
    if (manifest.has_param_model)
    {
        if (paramLite.getSize() == 0)
            return fail("Empty LITE param model");
        if (paramPro.getSize() == 0)
            return fail("Empty PRO param model");
    }
    return true;
}
} // namespace halvek
