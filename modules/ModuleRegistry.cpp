/*
 * Merges three sources of gear into one sorted list: registry packages, the built-in table and the
 * user's own files. Each source is turned into entries whose factory holds just an id, so no
 * module exists until a caller asks for one. A refresh replaces the user entries alone and sorts
 * again, while readers take copies under the same mutex and so never hold a reference into the
 * list. Apart from the list, a cache with its own lock keeps one manifest per built-in id.
 */
#include "modules/ModuleRegistry.h"

#include "gearpack/ZolxFile.h"
#include "gearpack/ZolxModuleRegistry.h"
#include "modules/BuiltinModuleList.h"

#include <algorithm>
#include <map>

namespace
{
// Package type words and their categories; any other word keeps a package out of the catalogue.
int packageTypeCode(const juce::String& word)
{
    // Several words may share a code: chorus, flanger and modulation all give 6. The codes are
    // also the first sort key, so changing a number moves that gear in the catalogue.
    static const std::pair<const char*, int> words[] = {
        {"booster", 0}, {"amp", 1},        {"comp", 2}, {"cab", 3}, {"reverb", 4}, {"delay", 5}, {"chorus", 6},
        {"flanger", 6}, {"modulation", 6}, {"gate", 7}, {"eq", 8},  {"nam", 9},    {"ir", 10},
    };
    for (const auto& [w, code] : words)
        if (word == w)
            return code;
    return -1;
}

// Keyed by the codes of packageTypeCode(). A name's position is its rank, so moving a name here
// moves the gear in the catalogue; types without a row, such as 4 (reverb), keep their build
// order.
const std::map<int, juce::StringArray>& preferredOrder()
{
    static const std::map<int, juce::StringArray> table{
        {0, {"Morvask", "Ilvenor"}},
        {1, {"Dastrel", "Quenlo", "Sarnik", "Pelloran", "Vostane", "Gharel"}},
        {2, {"Rinsk", "Lumbrel"}},
        {3, {"Koskar", "Nerrow", "412x212"}},
    };
    return table;
}
} // namespace

//==============================================================================
ModuleRegistry& ModuleRegistry::getInstance()
{
    // C++ runs this initialisation once even when several threads arrive together, so the
    // constructor can fill the list without taking the lock.
    static ModuleRegistry instance;
    return instance;
}

ModuleRegistry::ModuleRegistry()
{
    // The scan comes first so that the list of user files read in the next statement is fresh.
    scanUserModuleFolders();
    modules = buildCatalogue(halvek::ZolxModuleRegistry::getInstance().getModuleList({}), userModuleFiles());
}

std::vector<ModuleInfo> ModuleRegistry::buildCatalogue(const std::vector<halvek::ZolxModuleInfo>& packages,
                                                       const std::vector<UserModuleFile>& userFiles)
{
    std::vector<ModuleInfo> result;

    for (const auto& package : packages)
    {
        const int code = packageTypeCode(package.type);
        if (code < 0)
            continue;
        // A local copy for the lambda to capture by value; the factory outlives both the loop and
        // the source vector.
        const auto id = package.id;
        result.push_back(
            {id, package.name, code, [id] { return halvek::ZolxModuleRegistry::getInstance().createModule(id); }});
    }

    for (const auto& builtin : builtinModuleList())
    {
        const auto id = builtin.id;
        result.push_back({id, builtin.name, builtin.type, [id] { return createBuiltinModule(id); }});
    }

    // Appended last because the sort is stable: among entries of equal type and rank, packages
    // stay ahead of built-ins and built-ins ahead of user files.
    appendUserModules(result, userFiles);
    sortCatalogue(result);
    return result;
}

void ModuleRegistry::appendUserModules(std::vector<ModuleInfo>& list, const std::vector<UserModuleFile>& userFiles)
{
    for (const auto& file : userFiles)
    {
        const auto id = file.id;
        list.push_back({id, file.name, file.type, [id] { return createUserModule(id); }});
    }
}

// Unlisted names and types without a list share the rank 9999, which puts them behind the listed
// names. For type 1, "Quenlo" gives 1 and "quenlo" gives 9999.
int ModuleRegistry::preferredRank(int typeCode, const juce::String& name)
{
    const auto& table = preferredOrder();
    const auto it = table.find(typeCode);
    if (it == table.end())
        return 9999;
    const int position = it->second.indexOf(name); // exact, case-sensitive
    return position >= 0 ? position : 9999;
}

void ModuleRegistry::sortCatalogue(std::vector<ModuleInfo>& list)
{
    // Stability matters here: entries with equal type and rank compare as equivalent, and a plain
    // sort could shuffle them from one refresh to the next.
    std::stable_sort(list.begin(), list.end(),
                     [](const ModuleInfo& a, const ModuleInfo& b)
                     {
                         if (a.type != b.type)
                             return a.type < b.type;
                         return preferredRank(a.type, a.name) < preferredRank(b.type, b.name);
                     });
}

void ModuleRegistry::refreshUserModules()
{
    // The folder scan and the file list are finished before the lock is taken, so readers do not
    // wait for the disk.
    scanUserModuleFolders();
    const auto files = userModuleFiles();

    const std::lock_guard guard(lock);
    // The old user entries go before the new ones are appended, otherwise each refresh would list
    // the same files again. Both steps and the sort share one lock, so no reader sees the list
    // without its user files.
    modules.erase(
        std::remove_if(modules.begin(), modules.end(), [](const ModuleInfo& m) { return isUserModuleId(m.id); }),
        modules.end());
    appendUserModules(modules, files);
    sortCatalogue(modules);
}

//==============================================================================
std::vector<ModuleInfo> ModuleRegistry::modulesOfType(int typeCode) const
{
    const std::lock_guard guard(lock);
    std::vector<ModuleInfo> result;
    for (const auto& m : modules)
        if (m.type == typeCode)
            result.push_back(m);
    return result;
}

juce::StringArray ModuleRegistry::namesOfType(int typeCode) const
{
    const std::lock_guard guard(lock);
    juce::StringArray names;
    for (const auto& m : modules)
        if (m.type == typeCode)
            names.add(m.name);
    return names;
}

std::unique_ptr<EffectModule> ModuleRegistry::createModule(const juce::String& id) const
{
    // The factory is copied out because a refresh may erase or move the entry once the lock is
    // released. It stays empty for an unknown id, which gives null below.
    std::function<std::unique_ptr<EffectModule>()> factory;
    {
        const std::lock_guard guard(lock);
        for (const auto& m : modules)
            if (m.id == id)
            {
                factory = m.factory;
                break;
            }
    }
    // The factory may load models for a long time: not under the catalogue's lock.
    return factory ? factory() : nullptr;
}

std::vector<ModuleInfo> ModuleRegistry::getAllModules() const
{
    const std::lock_guard guard(lock);
    return modules;
}

//==============================================================================
const halvek::ZolxFile* builtinManifestFor(const juce::String& id)
{
    // Entries are only ever added and std::map never moves a stored value, so a returned address
    // stays valid after the lock is released.
    static std::mutex mapLock;
    static std::map<juce::String, halvek::ZolxFile> manifests;

    {
        const std::lock_guard guard(mapLock);
        if (const auto it = manifests.find(id); it != manifests.end())
            return &it->second;
    }

    // Built outside the lock: two threads asking for a new id at once each make a throwaway
    // instance, and the first to store wins.
    const auto module = createBuiltinModule(id);
    // A failure is not remembered: the next call with the same id makes another instance and tries
    // again.
    if (module == nullptr || module->getManifest() == nullptr)
        return nullptr;

    const std::lock_guard guard(mapLock);
    // The manifest is copied into the map because the throwaway module is destroyed on return. If
    // another thread stored the id in the meantime, try_emplace keeps that entry, so both callers
    // get the same address.
    return &manifests.try_emplace(id, *module->getManifest()).first->second;
}
