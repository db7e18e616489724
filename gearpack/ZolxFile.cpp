/*
 * Reads a JSON manifest into a ZolxFile, section by section, and builds and matches full parameter
 * ids. fromJson fills a copy of the caller's object and hands it over only when no read has
 * reported a problem. The readers share one `problem` text: the first number out of range is
 * described there, a stand-by value takes its place and reading goes on, so one test at the end
 * decides the outcome. A section that is absent or of the wrong type is skipped. Sample rates are
 * gathered before the models section, which looks up file names by rate.
 */
#include "gearpack/ZolxFile.h"

#include "storage/SafeJsonReader.h"

#include <limits>

namespace halvek
{
namespace
{
bool isMissing(const juce::DynamicObject& obj, const juce::Identifier& key)
{
    return ! obj.hasProperty(key) || obj.getProperty(key).isVoid() || obj.getProperty(key).isUndefined();
}

// Gives null for anything but a JSON object, so callers treat a section of the wrong type like an
// absent one. The pointer is borrowed from the var and must not outlive it.
const juce::DynamicObject* objectOf(const juce::var& v)
{
    return v.isObject() && ! v.isArray() ? v.getDynamicObject() : nullptr;
}

// The bound for floats without a range of their own: every finite float fits, while a number such
// as 1e39 is refused.
constexpr float largestFloat = std::numeric_limits<float>::max();

// The value's number as juce::var reads it (texts by their number, objects and arrays as 0); an
// infinite one (a text such as "1e999") gives a value no range holds.
double numberOf(const juce::var& value)
{
    double number = 0.0;
    if (SafeJsonReader::toNumber(value, number))
        return number;
    // Infinity makes the caller's range test fail, while the 0 for objects and arrays is tested
    // like any number: it passes for "latency_samples" but is below the minimum for "sample_rate".
    return value.isString() ? std::numeric_limits<double>::infinity() : 0.0;
}

// A value checked against lo..hi before it becomes a float.
float floatOf(const juce::var& value, const juce::String& what, float fallback, float lo, float hi,
              juce::String& problem)
{
    const double number = numberOf(value);
    float out = fallback;
    if (SafeJsonReader::floatIn(number, lo, hi, out))
        return out;
    // Only the first problem is kept, so the final message names the earliest bad value in reading
    // order.
    if (problem.isEmpty())
        problem = "\"" + what + "\" is out of range";
    return fallback;
}
} // namespace

juce::String ZolxFile::readString(const juce::DynamicObject& obj, const juce::Identifier& key)
{
    return isMissing(obj, key) ? juce::String() : obj.getProperty(key).toString();
}

bool ZolxFile::readBool(const juce::DynamicObject& obj, const juce::Identifier& key)
{
    // A missing key reads as false whatever the member's initialiser says: a "processing" section
    // without "requires_preinference" turns that member's default of true into false. Texts
    // convert too, so "yes" gives true.
    return isMissing(obj, key) ? false : (bool) obj.getProperty(key);
}

int ZolxFile::readInt(const juce::DynamicObject& obj, const juce::Identifier& key, int fallback, int lo, int hi,
                      juce::String& problem)
{
    // A missing key is no problem, and the fallback is returned without a range test. A present
    // "sample_rate" of 4000 also gives the fallback 96000, but records "out of range (8000 to
    // 768000)", which makes fromJson fail.
    if (isMissing(obj, key))
        return fallback;
    // Texts and other values read as juce::var reads them: their number, or 0.
    const double number = numberOf(obj.getProperty(key));
    int out = fallback;
    if (SafeJsonReader::intIn(number, lo, hi, out))
        return out;
    if (problem.isEmpty())
        problem = "\"" + key.toString() + "\" is out of range (" + juce::String(lo) + " to " + juce::String(hi) + ")";
    return fallback;
}

float ZolxFile::readFloat(const juce::DynamicObject& obj, const juce::Identifier& key, float fallback, float lo,
                          float hi, juce::String& problem)
{
    if (isMissing(obj, key))
        return fallback;
    return floatOf(obj.getProperty(key), key.toString(), fallback, lo, hi, problem);
}

ZolxFile::Parameter ZolxFile::parseParameter(const juce::DynamicObject& entry, ParameterKind kind,
                                             juce::String& problem)
{
    const auto anyFloat = [&](const char* key, float fallback)
    { return readFloat(entry, key, fallback, -largestFloat, largestFloat, problem); };

    // The values passed below replace the struct's initialisers when a key is missing:
    // `default_value` becomes 0 rather than 0.5, and `display_format` becomes empty rather than
    // "%.2f".
    Parameter p;
    p.id = readString(entry, "id");
    p.name = readString(entry, "name");
    p.type = readString(entry, "type");
    p.default_value = anyFloat("default", 0.0f);
    p.min = anyFloat("min", 0.0f);
    p.max = anyFloat("max", 1.0f);
    p.step = anyFloat("step", 0.01f);
    p.unit = readString(entry, "unit");
    p.display_format = readString(entry, "display_format");
    p.skew_factor = anyFloat("skew_factor", 1.0f);
    p.category = readString(entry, "category");
    p.kind = kind;

    if (const auto* options = entry.getProperty("options").getArray())
        for (const auto& o : *options)
            p.options.add(o.toString());

    // Other types keep `onehot_num` at 1 and an empty `onehot_map`, even if the manifest gives
    // these keys.
    if (p.type == "button" || p.type == "switch")
    {
        p.onehot_num = readInt(entry, "onehot_num", 1, -maxCount, maxOnehotNum, problem);
        if (const auto* map = objectOf(entry.getProperty("onehot_map")))
        {
            // Goes by the choices, not by the map's keys: with options "Off" and "On" and a map
            // holding "On": [0, 1] and "Warm": [1], only "On" gets a vector. The options must
            // therefore be read before this point.
            for (const auto& option : p.options)
            {
                // Choice texts may be anything (even empty), so compare names rather than build
                // identifiers from them.
                for (const auto& property : const_cast<juce::DynamicObject*>(map)->getProperties())
                {
                    if (property.name.toString() != option)
                        continue;
                    if (const auto* values = property.value.getArray())
                    {
                        std::vector<float> vector;
                        vector.reserve((size_t) values->size());
                        for (const auto& v : *values)
                            vector.push_back(floatOf(v, "onehot_map", 0.0f, -largestFloat, largestFloat, problem));
                        p.onehot_map[option] = std::move(vector);
                    }
                    // The first property with the choice's name ends the search, even when its
                    // value is not an array and so adds no vector.
                    break;
                }
            }
        }
    }
    return p;
}

juce::Result ZolxFile::fromJson(const juce::String& json, ZolxFile& out)
{
    juce::var root;
    // A top-level array is refused here as well, because the sections are looked up by name in an
    // object.
    if (json.trim().isEmpty() || SafeJsonReader::parse(json, root).failed() || !root.isObject() || root.isArray())
        return juce::Result::fail("Invalid manifest JSON");
    // `top` and the section pointers taken from it point into the tree that `root` holds, so
    // `root` has to live until the end of the function.
    const auto* top = root.getDynamicObject();
    if (top == nullptr)
        return juce::Result::fail("Invalid manifest object");

    // Work on a copy so that `out` stays untouched should anything below ever fail.
    ZolxFile m = out;
    juce::String problem;
    // The range reaches below zero so that a manifest may write out -1, the value the lite and pro
    // weight counts have when they are not given.
    const auto count = [&](const juce::DynamicObject& obj, const char* key, int fallback)
    { return readInt(obj, key, fallback, -maxCount, maxCount, problem); };
    const auto rate = [&](const juce::var& value)
    {
        int r = 0;
        if (SafeJsonReader::intIn(value, minSampleRate, maxSampleRate, r))
            return r;
        if (problem.isEmpty())
            problem = "a sample rate out of range (" + juce::String(minSampleRate) + " to " +
                      juce::String(maxSampleRate) + " Hz)";
        // This 0 enters only the copy `m`, which is dropped at the end because `problem` is set by
        // then.
        return 0;
    };
    // Assigned without a test for a missing key, so a manifest without it gets an empty text in
    // place of the initial "3.0.0".
    m.format_version = top->getProperty("format_version").toString();

    if (const auto* module = objectOf(top->getProperty("module")))
    {
        m.id = readString(*module, "id");
        m.name = readString(*module, "name");
        m.type = readString(*module, "type");
        m.version = readString(*module, "version");
        m.author = readString(*module, "author");
        m.description = readString(*module, "description");
        m.icon = readString(*module, "icon");
        m.has_param_model = readBool(*module, "has_param_model");
    }

    if (const auto* processing = objectOf(top->getProperty("processing")))
    {
        m.sample_rate = readInt(*processing, "sample_rate", 96000, minSampleRate, maxSampleRate, problem);
        if (const auto* rates = processing->getProperty("sample_rates").getArray())
            for (const auto& r : *rates)
                m.sample_rates.addIfNotAlreadyThere(rate(r));
        // Ensures that the main rate is in the list exactly once: a "sample_rate" of 96000 with
        // "sample_rates" of [44100, 48000, 48000] gives 44100, 48000, 96000. This happens only
        // when there is a "processing" section.
        m.sample_rates.addIfNotAlreadyThere(m.sample_rate);
        if (const auto* sizes = processing->getProperty("supported_buffer_sizes").getArray())
        {
            for (const auto& size : *sizes)
            {
                int n = 0;
                if (!SafeJsonReader::intIn(size, -maxCount, maxCount, n) && problem.isEmpty())
                    problem = "a buffer size out of range";
                // Sizes are added in the order given, repeats included, unlike the sample rates
                // above.
                m.supported_buffer_sizes.add(n);
            }
        }
        m.latency_samples = count(*processing, "latency_samples", 0);
        m.tail_length_samples = count(*processing, "tail_length_samples", 0);
        m.requires_preinference = readBool(*processing, "requires_preinference");
        m.preinference_seconds = readFloat(*processing, "preinference_seconds", 2.0f, -maxPreinferenceSeconds,
                                           maxPreinferenceSeconds, problem);
        m.state_count = count(*processing, "state_count", 0);
        m.weight_count = count(*processing, "weight_count", 0);
        // The fallback of -1 keeps a count that was not given apart from a real count of 0.
        m.weight_count_lite = count(*processing, "weight_count_lite", -1);
        m.weight_count_pro = count(*processing, "weight_count_pro", -1);
        m.weight_position = count(*processing, "weight_position", 0);
        m.param_count = count(*processing, "param_count", 0);
    }

    const auto& params = top->getProperty("parameters");
    auto parseList = [&problem](const juce::var& list, ParameterKind kind, juce::Array<Parameter>& dest)
    {
        // Entries that are not objects are skipped without failing the manifest; a bad number
        // inside an entry does fail it, through the shared `problem`.
        if (const auto* entries = list.getArray())
            for (const auto& e : *entries)
                if (const auto* obj = objectOf(e))
                    dest.add(parseParameter(*obj, kind, problem));
    };
    // Two layouts are accepted: an object with separate model and logic lists, or one flat array.
    // The flat form fills `parameters` and marks each entry as Model, leaving the other two lists
    // as they were.
    if (const auto* sections = objectOf(params))
    {
        parseList(sections->getProperty("model_parameters"), ParameterKind::Model, m.model_parameters);
        parseList(sections->getProperty("logic_parameters"), ParameterKind::Logic, m.logic_parameters);
    }
    else if (params.isArray())
    {
        parseList(params, ParameterKind::Model, m.parameters);
    }

    if (const auto* models = objectOf(top->getProperty("models")))
    {
        // Once this section exists, a key it lacks gives an empty name, not the initial
        // "effect_lite.onnx" or "effect_pro.onnx".
        m.effect_lite = readString(*models, "effect_lite");
        m.effect_pro = readString(*models, "effect_pro");
        m.param_lite = readString(*models, "param_lite");
        m.param_pro = readString(*models, "param_pro");
        for (int rate : m.sample_rates)
        {
            // The names without a suffix already belong to the main rate. For another rate, such
            // as 48000, the keys looked up are "effect_lite_48000" and its siblings.
            if (rate == m.sample_rate)
                continue;
            const auto suffix = "_" + juce::String(rate);
            RateModels r;
            r.effect_lite = readString(*models, "effect_lite" + suffix);
            r.effect_pro = readString(*models, "effect_pro" + suffix);
            r.param_lite = readString(*models, "param_lite" + suffix);
            r.param_pro = readString(*models, "param_pro" + suffix);
            // A rate is recorded only if it has an effect model of its own; parameter models alone
            // make no entry, so a rate absent from the map has no effect file named for it.
            if (r.effect_lite.isNotEmpty() || r.effect_pro.isNotEmpty())
                m.models_by_rate[rate] = r;
        }
    }

    if (const auto* ui = objectOf(top->getProperty("ui")))
    {
        m.ui.background_color = ui->getProperty("background_color").toString();
        m.ui.accent_color = ui->getProperty("accent_color").toString();
        m.ui.layout_hint = ui->getProperty("layout_hint").toString();
        m.ui.custom_ui = ui->getProperty("custom_ui").toString();
        // As with the texts above, a missing size replaces the initial one: the width becomes 0,
        // not 400.
        m.ui.preferred_width = count(*ui, "preferred_width", 0);
        m.ui.preferred_height = count(*ui, "preferred_height", 0);
    }

    if (const auto* compat = objectOf(top->getProperty("compatibility")))
    {
        m.compatibility.minimum_plugin_version = compat->getProperty("minimum_plugin_version").toString();
        m.compatibility.maximum_plugin_version = compat->getProperty("maximum_plugin_version").toString();
        if (const auto* platforms = compat->getProperty("platforms").getArray())
            for (const auto& p : *platforms)
                m.compatibility.platforms.add(p.toString());
    }

    // Has to come after the last read, since the readers only record a problem and carry on. Up to
    // here `out` has not been changed.
    if (problem.isNotEmpty())
        return juce::Result::fail("Invalid manifest: " + problem);
    out = std::move(m);
    return juce::Result::ok();
}

juce::String fullParameterId(const ZolxFile& manifest, const juce::String& parameterId)
{
    return manifest.id + "_" + parameterId;
}

bool isFullParameterId(const juce::String& fullId, const ZolxFile& manifest, const juce::String& parameterId) noexcept
{
    const int idLength = manifest.id.length();
    // The length test comes first, so that the prefix, the "_" and the suffix together cover the
    // whole text without overlap. For "amp" and "gain" it asks for 3 + 1 + 4 = 8 characters;
    // without it "amp_x_gain" would match too. It also keeps the index `idLength` inside the text.
    return fullId.length() == idLength + 1 + parameterId.length() && fullId.startsWith(manifest.id)
        && fullId[idLength] == '_' && fullId.endsWith(parameterId);
}
} // namespace halvek
