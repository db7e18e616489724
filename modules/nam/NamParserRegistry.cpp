/*
 * Keeps the map from architecture name to parser behind one mutex; find() hands back a copy, so
 * the caller runs the parser after the lock is released.
 */
#include "modules/nam/NamParserRegistry.h"

#include <stdexcept>

namespace halvek::nam
{
ParserRegistry& ParserRegistry::instance()
{
    // Built on the first call, so registrations made during static initialisation find it ready.
    static ParserRegistry registry;
    return registry;
}

bool ParserRegistry::registerParser(const std::string& name, Parser parser)
{
    const std::lock_guard guard(lock);
    return parsers.emplace(name, std::move(parser)).second;
}

bool ParserRegistry::contains(const std::string& name) const
{
    const std::lock_guard guard(lock);
    return parsers.count(name) != 0;
}

ParserRegistry::Parser ParserRegistry::find(const std::string& name) const
{
    const std::lock_guard guard(lock);
    const auto it = parsers.find(name);
    if (it == parsers.end())
        throw std::runtime_error("unsupported architecture \"" + name + "\"");
    return it->second;
}
} // namespace halvek::nam
