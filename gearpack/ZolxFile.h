#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace halvek
{
// A parsed gear manifest: the description every piece of gear gives of itself. A plain value that
// owns everything it holds; copies share nothing with their source.
class ZolxFile
{
public:
    enum class ParameterKind : juce::uint8
    {
        Model = 0, // feeds the parameter model
        Logic = 1  // handled by the module itself
    };

    struct Parameter
    {
        juce::String id;
        juce::String name;
        juce::String type; // "knob", "button" or "switch"
        float default_value = 0.5f;
        float min = 0.0f;
        float max = 1.0f;
        float step = 0.01f;
        juce::String unit;
        juce::String display_format { "%.2f" };
        juce::String hint; // never read from a manifest; built-in effects fill it
        float skew_factor = 1.0f;
        juce::StringArray options;
        juce::String category;
        int onehot_num = 1;
        std::map<juce::String, std::vector<float>> onehot_map;
        ParameterKind kind = ParameterKind::Model;
    };

    struct RateModels
    {
        juce::String effect_lite;
        juce::String effect_pro;
        juce::String param_lite;
        juce::String param_pro;
    };

    struct UiHints
    {
        juce::String background_color { "#1a1a1a" };
        juce::String accent_color { "#00ff00" };
        juce::String layout_hint { "horizontal" };
        int preferred_width = 400;
        int preferred_height = 200;
        juce::String custom_ui;
    };

    struct Compatibility
    {
        juce::String minimum_plugin_version { "3.0.0" };
        juce::String maximum_plugin_version;
        juce::StringArray platforms;
    };

    juce::String format_version { "3.0.0" };
    juce::String id;
    juce::String name;
    juce::String type;
    juce::String version;
    juce::String author;
    juce::String description;
    juce::String icon;
    bool has_param_model = false;
    int sample_rate = 96000;
    juce::Array<int> sample_rates;
    juce::Array<int> supported_buffer_sizes;
    int latency_samples = 0;
    int tail_length_samples = 0;
    bool requires_preinference = true;
    float preinference_seconds = 2.0f;
    int state_count = 0;
    int weight_count = 0;
    int weight_count_lite = -1;
    int weight_count_pro = -1;
    int weight_position = 0;
    int param_count = 0;
    juce::Array<Parameter> model_parameters;
    juce::Array<Parameter> logic_parameters;
    juce::Array<Parameter> parameters;
    juce::String effect_lite { "effect_lite.onnx" };
    juce::String effect_pro { "effect_pro.onnx" };
    juce::String param_lite;
    juce::String param_pro;
    std::map<int, RateModels> models_by_rate;
    UiHints ui;
    Compatibility compatibility;

    // Limits no real package comes near. A manifest beyond one is refused: describing its gear must
    // not take gigabytes (a one-hot vector per choice), nor loading it minutes (the warm-up).
    static constexpr int maxOnehotNum = 4096;
    static constexpr float maxPreinferenceSeconds = 30.0f;
    static constexpr int minSampleRate = 8000;
    static constexpr int maxSampleRate = 768000;
    // Every other count, size or length a manifest gives (latencies, weights, buffer sizes ...).
    static constexpr int maxCount = 1 << 24;

    // Fills `out` (passed freshly default-constructed) from manifest text; fields the text does not
    // set keep their values. Fails with "Invalid manifest JSON", "Invalid manifest object" or the
    // number out of range, leaving `out` untouched.
    static juce::Result fromJson(const juce::String& json, ZolxFile& out);
    // `problem` receives the first number out of range.
    static Parameter parseParameter(const juce::DynamicObject& entry, ParameterKind kind, juce::String& problem);

    // "Missing" means absent or JSON null; other types convert as juce::var converts them. A number
    // outside lo..hi gives the fall-back and names itself in `problem` (when that is still empty).
    static juce::String readString(const juce::DynamicObject& obj, const juce::Identifier& key);
    static bool readBool(const juce::DynamicObject& obj, const juce::Identifier& key);
    static int readInt(const juce::DynamicObject& obj, const juce::Identifier& key, int fallback, int lo, int hi,
                       juce::String& problem);
    static float readFloat(const juce::DynamicObject& obj, const juce::Identifier& key, float fallback, float lo,
                           float hi, juce::String& problem);
};

// A module parameter's full id: the manifest's module id, "_" and the parameter id, compared as an
// exact string (e.g. "builtin.delay_time").
juce::String fullParameterId(const ZolxFile& manifest, const juce::String& parameterId);
// Whether fullId equals fullParameterId(manifest, parameterId), without building it: the audio
// thread asks this when a host automates a knob.
bool isFullParameterId(const juce::String& fullId, const ZolxFile& manifest, const juce::String& parameterId) noexcept;
} // namespace halvek
