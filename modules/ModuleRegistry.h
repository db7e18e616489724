#pragma once

#include "modules/EffectModule.h"
#include "modules/UserModuleFiles.h"

#include <functional>
#include <juce_core/juce_core.h>
#include <memory>
#include <mutex>
#include <vector>

namespace halvek
{
class ZolxFile;
struct ZolxModuleInfo;
} // namespace halvek

// One catalogue entry, copied by value. The factory captures the id and makes a new instance.
struct ModuleInfo
{
    juce::String id;
    juce::String name;
    int type = -1; // Category value
    std::function<std::unique_ptr<EffectModule>()> factory;
};

// Every piece of gear a user can put in a slot, in its fixed order: by category, and within a
// category the maker's own gear first in a set order, then the rest in build order (packages in
// registry order, built-ins in table order, user files in scan order).
//
// Built once on first use; only the user-file entries are re-read later. The editor reads it on the
// message thread; a mutex keeps a reader on another thread from meeting a refresh half done.
class ModuleRegistry
{
public:
    static ModuleRegistry& getInstance();

    std::vector<ModuleInfo> modulesOfType(int typeCode) const;
    // The display names of one type, in catalogue order.
    juce::StringArray namesOfType(int typeCode) const;
    // Runs the factory of the first entry with the id; empty when no entry has it.
    std::unique_ptr<EffectModule> createModule(const juce::String& id) const;
    // A copy of the whole catalogue.
    std::vector<ModuleInfo> getAllModules() const;

    // Re-reads the user's NAM and IR folders after an import.
    void refreshUserModules();

    // The catalogue made from given sources: the gear packages (skipping type words that map to no
    // category), the built-in list and the user files, sorted. getInstance() builds from the
    // registry and a fresh folder scan; tests build from their own lists.
    static std::vector<ModuleInfo> buildCatalogue(const std::vector<halvek::ZolxModuleInfo>& packages,
                                                  const std::vector<UserModuleFile>& userFiles);
    static void sortCatalogue(std::vector<ModuleInfo>& modules);
    // Position of a name in its type's preferred list; 9999 when it has none.
    static int preferredRank(int typeCode, const juce::String& name);

private:
    ModuleRegistry();
    static void appendUserModules(std::vector<ModuleInfo>& modules, const std::vector<UserModuleFile>& userFiles);

    mutable std::mutex lock;
    std::vector<ModuleInfo> modules; // guarded by lock
};

// The manifest of a built-in module, made once per id from a throwaway instance and kept until
// process exit (the same address on every call); null for an id createBuiltinModule does not know.
// Safe from any thread: the loader, its preparing threads and the message thread all ask.
const halvek::ZolxFile* builtinManifestFor(const juce::String& id);
