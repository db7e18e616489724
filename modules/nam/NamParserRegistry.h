#pragma once

#include "modules/nam/NamModel.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace halvek::nam
{
struct LoadOptions
{
    bool fastMath = true;
    int maxBlockSize = 128;
    bool prewarm = true;
    // Raised by whoever waits for the load to end (a plug-in closing): the prewarm stops early and
    // the load fails. Null: never.
    const std::atomic<bool>* stop = nullptr;
    // How many captures enclose the one being read (condition_dsp, container submodels).
    int nesting = 0;
};

// Process-wide readers of the capture architectures, by the name in the file's "architecture".
class ParserRegistry
{
public:
    // Builds a model from a whole .nam object (version and sample rate already checked); throws
    // with a readable reason.
    using Parser = std::function<std::unique_ptr<Model>(const nlohmann::json& root, const LoadOptions& options)>;

    static ParserRegistry& instance();

    // False (and nothing changes) when a parser of that name is already registered.
    bool registerParser(const std::string& name, Parser parser);
    bool contains(const std::string& name) const;
    // Throws "unsupported architecture" for an unknown name.
    Parser find(const std::string& name) const;

private:
    mutable std::mutex lock; // guards parsers; taken only while loading, never on the audio thread
    std::map<std::string, Parser> parsers;
};
} // namespace halvek::nam
