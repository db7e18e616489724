/*
 * Feeds small JSON manifests to ZolxFile::fromJson and checks which values end up in the record.
 * Manifests meant to load mostly go through parse(), which expects success and hands back the
 * record. Texts and numbers meant to be refused go straight to fromJson with a record already
 * named "keep", which shows that a failure leaves that name alone. Many expectations turn on one
 * distinction: an absent section leaves the defaults in place, while a section that is present but
 * lacks a key often yields an empty, zero or false value.
 */
#include "gearpack/ZolxFile.h"

#include <gtest/gtest.h>

using halvek::ZolxFile;

namespace
{
// A failed parse is reported but does not stop the test: EXPECT_TRUE is not fatal, and ASSERT_TRUE
// cannot be used in a function that returns a value. The caller goes on with whatever m holds.
ZolxFile parse(const juce::String& json)
{
    ZolxFile m;
    const auto r = ZolxFile::fromJson(json, m);
    EXPECT_TRUE(r.wasOk()) << r.getErrorMessage();
    return m;
}
} // namespace

TEST(ZolxFile, DefaultRecordAndEmptyObject)
{
    const ZolxFile d;
    EXPECT_EQ(d.format_version, "3.0.0");
    EXPECT_EQ(d.sample_rate, 96000);
    EXPECT_TRUE(d.requires_preinference);
    EXPECT_FLOAT_EQ(d.preinference_seconds, 2.0f);
    EXPECT_EQ(d.weight_count_lite, -1);
    EXPECT_EQ(d.effect_lite, "effect_lite.onnx");
    EXPECT_EQ(d.effect_pro, "effect_pro.onnx");
    EXPECT_EQ(d.ui.background_color, "#1a1a1a");
    EXPECT_EQ(d.ui.accent_color, "#00ff00");
    EXPECT_EQ(d.ui.layout_hint, "horizontal");
    EXPECT_EQ(d.ui.preferred_width, 400);
    EXPECT_EQ(d.ui.preferred_height, 200);
    EXPECT_EQ(d.compatibility.minimum_plugin_version, "3.0.0");
    const ZolxFile::Parameter p;
    EXPECT_FLOAT_EQ(p.default_value, 0.5f);
    EXPECT_FLOAT_EQ(p.step, 0.01f);
    EXPECT_EQ(p.display_format, "%.2f");
    EXPECT_EQ(p.kind, ZolxFile::ParameterKind::Model);
    static_assert(sizeof(ZolxFile::ParameterKind) == 1);

    // An empty object does not give a default record. The absent format_version is read as "" in
    // place of "3.0.0", while the values of the absent processing, models and ui sections keep
    // their defaults.
    const auto m = parse("{}");
    EXPECT_EQ(m.format_version, "");
    EXPECT_EQ(m.sample_rate, 96000);
    EXPECT_TRUE(m.sample_rates.isEmpty());
    EXPECT_TRUE(m.requires_preinference);
    EXPECT_EQ(m.effect_lite, "effect_lite.onnx");
    EXPECT_EQ(m.ui.preferred_width, 400);
}

TEST(ZolxFile, FailureTextsLeaveTheRecordUntouched)
{
    // Being valid JSON is not enough: an array, a number and a quoted string are no objects, and
    // they get the same message as empty or cut-off text.
    for (const char* text : { "[1, 2]", "42", "", "{ \"module\": ", "\"text\"" })
    {
        ZolxFile m;
        m.name = "keep";
        const auto r = ZolxFile::fromJson(text, m);
        EXPECT_TRUE(r.failed()) << text;
        EXPECT_EQ(r.getErrorMessage(), "Invalid manifest JSON") << text;
        EXPECT_EQ(m.name, "keep");
    }
}

TEST(ZolxFile, ProcessingSectionAndRates)
{
    struct Case
    {
        const char* processing;
        std::vector<int> rates;
        bool preinference;
    };
    // Once the section exists, a missing requires_preinference means false, although the default
    // is true. Rates keep their listed order without repeats, and the main rate is appended if it
    // is not listed: [44100] with main rate 48000 gives 44100, 48000, while [96000, 48000, 96000]
    // gives 96000, 48000. A missing or null main rate counts as 96000.
    const Case cases[] = {
        { "{}", { 96000 }, false },
        { R"({"sample_rate": 48000, "sample_rates": [96000, 48000, 96000]})", { 96000, 48000 }, false },
        { R"({"sample_rate": 48000, "sample_rates": [44100]})", { 44100, 48000 }, false },
        { R"({"requires_preinference": true, "sample_rate": null})", { 96000 }, true },
    };
    for (const auto& c : cases)
    {
        const auto m = parse(juce::String("{\"processing\": ") + c.processing + "}");
        std::vector<int> got(m.sample_rates.begin(), m.sample_rates.end());
        EXPECT_EQ(got, c.rates) << c.processing;
        EXPECT_EQ(m.requires_preinference, c.preinference) << c.processing;
        EXPECT_EQ(m.weight_count_pro, -1);
    }
    // Unlike the rates, buffer sizes keep their repeats.
    const auto sizes = parse(R"({"processing": {"supported_buffer_sizes": [256, 256, 512]}})");
    EXPECT_EQ(sizes.supported_buffer_sizes, juce::Array<int>({ 256, 256, 512 }));
}

TEST(ZolxFile, NumbersBeyondWhatAnyPackageHoldsRefuseTheManifest)
{
    struct Case
    {
        const char* what;
        const char* manifest;
        bool refused;
    };
    // Both limits are inclusive: 4096 choices and 30 seconds still load. 1e300 is finite as a
    // double but above a float's maximum of about 3.4e38, and 1e30 is far above the largest 32-bit
    // int, 2147483647. Numbers written as strings meet the same check. A main rate of 0 would fit
    // an int and is refused all the same.
    const Case cases[] = {
        // Describing the gear would allocate the vector once per choice: 8 GB here.
        {"one-hot length",
         R"({"parameters": {"model_parameters": [{"id": "a", "type": "switch", "onehot_num": 2e9}]}})", true},
        {"one-hot length at the limit",
         R"({"parameters": {"model_parameters": [{"id": "a", "type": "switch", "onehot_num": 4096}]}})", false},
        {"one-hot value beyond a float",
         R"({"parameters": {"model_parameters": [{"id": "a", "type": "button", "options": ["x"], "onehot_map": {"x": ["1e300"]}}]}})",
         true},
        // The warm-up would run inference for minutes.
        {"warm-up length", R"({"processing": {"preinference_seconds": 3000}})", true},
        {"warm-up length at the limit", R"({"processing": {"preinference_seconds": 30}})", false},
        {"warm-up length beyond a float", R"({"processing": {"preinference_seconds": "1e300"}})", true},
        {"listed rate", R"({"processing": {"sample_rates": [48000, 1e30]}})", true},
        {"main rate", R"({"processing": {"sample_rate": 0}})", true},
        {"count beyond an int", R"({"processing": {"weight_count": 1e30}})", true},
        {"buffer size beyond an int", R"({"processing": {"supported_buffer_sizes": [256, -1e30]}})", true},
        {"window size beyond an int", R"({"ui": {"preferred_width": 6e30}})", true},
        {"knob default beyond a float", R"({"parameters": [{"id": "a", "default": "1e300"}]})", true},
    };
    for (const auto& c : cases)
    {
        ZolxFile m;
        m.name = "keep";
        const auto r = ZolxFile::fromJson(c.manifest, m);
        EXPECT_EQ(r.failed(), c.refused) << c.what << ": " << r.getErrorMessage();
        if (c.refused)
            EXPECT_EQ(m.name, "keep") << c.what;
    }
}

TEST(ZolxFile, ModulesSectionAndPerRateModels)
{
    // An empty models section clears both file names; only leaving the section out keeps
    // "effect_lite.onnx" and "effect_pro.onnx".
    const auto none = parse(R"({"models": {}})");
    EXPECT_EQ(none.effect_lite, "");
    EXPECT_EQ(none.effect_pro, "");

    // The key's suffix selects the rate. 96000 is the main rate, so effect_lite_96000 makes no
    // entry, and the 48000 entry leaves its lite name empty instead of borrowing another file.
    const auto m = parse(R"({"processing": {"sample_rate": 96000, "sample_rates": [48000, 96000]},
        "models": {"effect_pro_48000": "p48.onnx", "effect_lite_96000": "never.onnx"}})");
    ASSERT_EQ(m.models_by_rate.size(), 1u);
    EXPECT_EQ(m.models_by_rate.at(48000).effect_pro, "p48.onnx");
    EXPECT_EQ(m.models_by_rate.at(48000).effect_lite, "");

    // Neither key makes an entry: a param file alone is not enough for 48000, and 44100 is not
    // among the package's rates.
    const auto paramOnly = parse(R"({"processing": {"sample_rate": 96000, "sample_rates": [48000]},
        "models": {"param_lite_48000": "x.onnx", "effect_lite_44100": "y.onnx"}})");
    EXPECT_TRUE(paramOnly.models_by_rate.empty());
}

TEST(ZolxFile, UiAndCompatibilityAreReadDirectly)
{
    // Values of another type are converted, not refused: the ids 12 and 3 become text and 1
    // becomes true. The empty ui object gives a width of 0, not the default 400.
    const auto m = parse(R"({"ui": {}, "compatibility": {"platforms": ["linux", 3]},
                             "module": {"id": 12, "has_param_model": 1}})");
    EXPECT_EQ(m.ui.background_color, "");
    EXPECT_EQ(m.ui.layout_hint, "");
    EXPECT_EQ(m.ui.preferred_width, 0);
    EXPECT_EQ(m.ui.preferred_height, 0);
    EXPECT_EQ(m.compatibility.minimum_plugin_version, "");
    EXPECT_EQ(m.compatibility.platforms, juce::StringArray({ "linux", "3" }));
    EXPECT_EQ(m.id, "12");
    EXPECT_TRUE(m.has_param_model);
}

TEST(ZolxFile, ParameterEntries)
{
    // The bare 7 is skipped. A knob ignores its one-hot settings, so the 4 becomes 1 and its map
    // stays empty. For the switch, "On" alone survives: "Other" is not one of the options, and the
    // value of "Off" is not an array.
    const auto m = parse(R"({"parameters": {
        "model_parameters": [7, {"id": "gain", "type": "knob", "onehot_num": 4, "onehot_map": {"a": [1]}}],
        "logic_parameters": [{"id": "mode", "type": "switch", "options": ["Off", "On"], "onehot_num": 2,
                              "onehot_map": {"On": [0, 1], "Other": [1, 0], "Off": 5}}]}})");
    ASSERT_EQ(m.model_parameters.size(), 1);
    const auto& gain = m.model_parameters[0];
    EXPECT_FLOAT_EQ(gain.default_value, 0.0f);
    EXPECT_EQ(gain.display_format, "");
    EXPECT_FLOAT_EQ(gain.max, 1.0f);
    EXPECT_EQ(gain.onehot_num, 1);
    EXPECT_TRUE(gain.onehot_map.empty());
    EXPECT_EQ(gain.kind, ZolxFile::ParameterKind::Model);

    ASSERT_EQ(m.logic_parameters.size(), 1);
    const auto& mode = m.logic_parameters[0];
    EXPECT_EQ(mode.kind, ZolxFile::ParameterKind::Logic);
    EXPECT_EQ(mode.onehot_num, 2);
    ASSERT_EQ(mode.onehot_map.size(), 1u);
    EXPECT_EQ(mode.onehot_map.at("On"), std::vector<float>({ 0.0f, 1.0f }));
    // The object form fills the model and logic lists and leaves the flat list empty; a plain
    // array, as below, fills the flat list instead.
    EXPECT_TRUE(m.parameters.isEmpty());

    // Type names are matched by case: "Switch" is not "switch", so the 3 is ignored. An entry
    // without an id is still kept, but a bare string is dropped.
    const auto capital = parse(R"({"parameters": [{"type": "Switch", "onehot_num": 3, "options": ["x"]}, "skip"]})");
    ASSERT_EQ(capital.parameters.size(), 1);
    EXPECT_EQ(capital.parameters[0].onehot_num, 1);
    EXPECT_TRUE(capital.model_parameters.isEmpty());

    EXPECT_TRUE(parse(R"({"parameters": "text"})").parameters.isEmpty());
}

TEST(ZolxFile, CopiesAreDeep)
{
    auto a = parse(R"({"parameters": [{"id": "x", "options": ["A"]}]})");
    ZolxFile b = a;
    // getReference gives access to the element stored in b, so a buffer shared with a would show
    // "B" there too.
    b.parameters.getReference(0).options.set(0, "B");
    EXPECT_EQ(a.parameters[0].options[0], "A");
}

TEST(ZolxFile, FullParameterIdJoinsModuleIdAndParameterId)
{
    // The record has no parameters, so the join does not depend on "mud_cut" being declared. The
    // dots in the module id stay as they are.
    ZolxFile m;
    m.id = "builtin.cab.412x212";
    EXPECT_EQ(halvek::fullParameterId(m, "mud_cut"), "builtin.cab.412x212_mud_cut");
}
