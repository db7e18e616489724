#include "gearpack/ZolxModuleRegistry.h"

namespace halvek
{
ZolxModuleRegistry& ZolxModuleRegistry::getInstance()
{
    static ZolxModuleRegistry instance;
    return instance;
}

void ZolxModuleRegistry::scanAllPackages() {}

std::vector<ZolxModuleInfo> ZolxModuleRegistry::getModuleList(const juce::String&) const
{
    return {};
}

void ZolxModuleRegistry::shutdown() {}
} // namespace halvek
