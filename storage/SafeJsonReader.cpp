#include "storage/SafeJsonReader.h"

#include "core/TypedNumber.h"
#include "storage/FileBytes.h"
#include "storage/JsonDocumentParser.h"
#include "storage/SafeXmlReader.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>
#include <vector>

namespace halvek
{
namespace
{
using Json = nlohmann::json;

// The limits every reading enforces; a subclass builds values from the events it lets through.
class Limits : public nlohmann::json_sax<Json>
{
public:
    juce::String problem;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t value, const string_t& token) override { return floatAllowed(value, token); }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return fail("binary data"); }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t& name) override { return !name.empty() || fail("an empty key"); }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override
    {
        // nlohmann's own text already names the position.
        juce::ignoreUnused(position);
        problem = printable(e.what());
        return false;
    }

protected:
    // nlohmann quotes the bytes it read last, which may be anything the file held and as long as the
    // file (an unterminated string): the message keeps a short excerpt of it, printable ASCII with
    // every other byte named, so it is built in time that does not grow with the file and stays
    // valid text wherever it goes.
    static juce::String printable(const char* text)
    {
        constexpr size_t maxExcerpt = 160;
        std::string out;
        const auto* c = reinterpret_cast<const unsigned char*>(text);
        for (; *c != 0 && out.size() < maxExcerpt; ++c)
            JsonDocumentParser::appendQuoted(out, *c);
        if (*c != 0)
            out += "...";
        return juce::String(out);
    }

    bool fail(const char* what)
    {
        problem = what;
        return false;
    }

    bool floatAllowed(double value, const string_t& token)
    {
        if (token.size() > SafeJsonReader::maxNumberLength)
            return fail("a number longer than the system ever writes");
        // Every number of the system's files fits a float: anything beyond could not be converted.
        if (!std::isfinite(value) || std::abs(value) > (double) FLT_MAX)
            return fail("a number out of range");
        return true;
    }

private:
    int depth = 0;

    bool enter() { return ++depth <= SafeJsonReader::maxDepth || fail("nested too deeply"); }

    bool leave()
    {
        --depth;
        return true;
    }
};

// Builds juce::var values the way JUCE's own parser would: ints where they fit, else int64 or
// double; objects keep the document's order; a repeated key keeps its last value.
class VarBuilder : public Limits
{
public:
    juce::var root;

    bool null() override { return add({}); }
    bool boolean(bool b) override { return add(b); }
    bool number_integer(number_integer_t v) override { return add(integer(v)); }
    bool number_unsigned(number_unsigned_t v) override
    {
        return v <= (number_unsigned_t) std::numeric_limits<juce::int64>::max() ? add(integer((juce::int64) v))
                                                                                : add((double) v);
    }
    bool number_float(number_float_t v, const string_t& token) override
    {
        return Limits::number_float(v, token) && add(v);
    }
    bool string(string_t& s) override { return add(juce::String::fromUTF8(s.data(), (int) s.size())); }
    bool start_object(std::size_t n) override
    {
        return Limits::start_object(n) && open(juce::var(new juce::DynamicObject()));
    }
    bool key(string_t& name) override
    {
        if (!Limits::key(name))
            return false;
        // JUCE's objects find a member by walking all of them, and every new name joins a process-wide
        // sorted pool: both are bounded so that a file of many keys still reads in linear time.
        if (++members.back() > SafeJsonReader::maxObjectMembers)
            return fail("an object with more members than any file of the system holds");
        if (names.insert(name).second && names.size() > SafeJsonReader::maxDistinctNames)
            return fail("more distinct names than any file of the system holds");
        keys.back() = juce::Identifier(juce::String::fromUTF8(name.data(), (int) name.size()));
        return true;
    }
    bool end_object() override { return Limits::end_object() && close(); }
    bool start_array(std::size_t n) override
    {
        return Limits::start_array(n) && open(juce::var(juce::Array<juce::var>()));
    }
    bool end_array() override { return Limits::end_array() && close(); }

private:
    std::vector<juce::var> containers;
    std::vector<juce::Identifier> keys;
    std::vector<size_t> members;
    std::unordered_set<std::string> names;

    static juce::var integer(juce::int64 v)
    {
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
            return (int) v;
        return v;
    }

    bool add(const juce::var& value)
    {
        if (containers.empty())
        {
            root = value;
            return true;
        }
        auto& top = containers.back();
        if (auto* array = top.getArray())
            array->add(value);
        else
            top.getDynamicObject()->setProperty(keys.back(), value);
        return true;
    }

    bool open(const juce::var& container)
    {
        containers.push_back(container);
        keys.emplace_back();
        members.push_back(0);
        return true;
    }

    bool close()
    {
        const auto done = containers.back();
        containers.pop_back();
        keys.pop_back();
        members.pop_back();
        return add(done);
    }
};

juce::Result failed(const juce::String& problem)
{
    return juce::Result::fail(problem.isNotEmpty() ? problem : juce::String("not JSON"));
}
} // namespace

juce::Result SafeJsonReader::parse(std::string_view text, juce::var& result)
{
    VarBuilder builder;
    if (!Json::sax_parse(text.begin(), text.end(), &builder))
        return failed(builder.problem);
    result = builder.root;
    return juce::Result::ok();
}

juce::Result SafeJsonReader::parse(const juce::String& text, juce::var& result)
{
    return parse(std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8()), result);
}

juce::Result SafeJsonReader::parse(std::string_view text, nlohmann::json& result)
{
    return JsonDocumentParser::parse(text, result);
}

juce::Result SafeJsonReader::readFile(const juce::File& file, std::string& text, juce::int64 maxBytes)
{
    if (auto read = readFileBytes(file, maxBytes, text); read.failed())
        return read;
    // JSON is UTF-8 text: anything else must not become a juce::String, whose readers trust it.
    if (!SafeXmlReader::isValidUtf8(text.data(), text.size()))
    {
        text.clear();
        return juce::Result::fail("not valid UTF-8");
    }
    return juce::Result::ok();
}

juce::Result SafeJsonReader::parseFile(const juce::File& file, juce::var& result, juce::int64 maxBytes)
{
    std::string text;
    if (auto read = readFile(file, text, maxBytes); read.failed())
        return read;
    return parse(std::string_view(text), result);
}

bool SafeJsonReader::toNumber(const juce::var& value, double& out)
{
    if (value.isInt() || value.isInt64() || value.isBool())
        out = (double) (juce::int64) value;
    else if (value.isDouble())
        out = (double) value;
    else if (value.isString())
        out = leadingNumber(value.toString()).value_or(0.0);
    else
        return false;
    return std::isfinite(out);
}

bool SafeJsonReader::jsonToNumber(const Json& value, double& out)
{
    if (value.is_number())
        out = value.get<double>();
    else if (value.is_boolean())
        out = value.get<bool>() ? 1.0 : 0.0;
    else if (value.is_string())
    {
        const auto& text = value.get_ref<const std::string&>();
        out = leadingNumber(juce::String::fromUTF8(text.data(), (int) text.size())).value_or(0.0);
    }
    else
        return false;
    return std::isfinite(out);
}

bool SafeJsonReader::jsonFloatIn(const Json& value, float lo, float hi, float& out)
{
    double v = 0.0;
    if (!jsonToNumber(value, v) || v < (double) lo || v > (double) hi)
        return false;
    out = (float) v;
    return true;
}

bool SafeJsonReader::numberIn(const juce::var& value, double lo, double hi, double& out)
{
    double v = 0.0;
    if (!toNumber(value, v) || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

bool SafeJsonReader::intIn(const juce::var& value, int lo, int hi, int& out)
{
    double v = 0.0;
    if (!toNumber(value, v))
        return false;
    v = std::trunc(v);
    if (v < (double) lo || v > (double) hi)
        return false;
    out = (int) v;
    return true;
}

bool SafeJsonReader::floatIn(const juce::var& value, float lo, float hi, float& out)
{
    double v = 0.0;
    if (!numberIn(value, (double) lo, (double) hi, v))
        return false;
    out = (float) v;
    return true;
}
} // namespace halvek
