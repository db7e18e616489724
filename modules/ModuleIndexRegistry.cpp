#include "modules/ModuleIndexRegistry.h"

#include "modules/EffectModule.h"
#include "storage/CrossProcessHold.h"
#include "storage/DamagedFiles.h"
#include "storage/Folders.h"
#include "storage/SafeJsonReader.h"

#include <iostream>
#include <set>

ModuleIndexRegistry& ModuleIndexRegistry::getInstance()
{
    static ModuleIndexRegistry instance(halvek::folders::moduleRegistryFile());
    return instance;
}

ModuleIndexRegistry::ModuleIndexRegistry(juce::File registryFile)
    : file(std::move(registryFile)), processLock(halvek::lockNameBeside(file))
{
}

void ModuleIndexRegistry::readFile()
{
    entries.clear();
    indexById.clear();
    nextIndex = 1;

    if (!file.existsAsFile())
        return;

    juce::var root;
    const auto parsed = halvek::SafeJsonReader::parseFile(file, root);

    juce::String damage;
    if (parsed.failed())
        damage = "not valid JSON: " + parsed.getErrorMessage();
    else if (root.getDynamicObject() == nullptr)
        damage = "not a JSON object";
    else if (root.hasProperty("modules") && !root["modules"].isArray())
        damage = "\"modules\" is not an array";

    if (damage.isNotEmpty())
    {
        // Keep the damaged file: the presets of this machine refer to the indices it held, and
        // re-indexing from 1 silently points them at other gear. Indices restart from what survives.
        halvek::setAsideDamagedFile(file, damage, false);
        return;
    }

    // Numbers are range-checked before they become ints: an index beyond the limit is skipped like
    // any malformed entry, and a counter beyond it gives way to the highest index read.
    nextIndex = 1;
    halvek::SafeJsonReader::intIn(root.getProperty("nextIndex", 1), 1, maxIndex + 1, nextIndex);
    int highest = 0;

    if (const auto* modules = root["modules"].getArray())
    {
        for (const auto& m : *modules)
        {
            if (!m.isObject())
                continue;
            int index = 0;
            const auto id = m.getProperty("id", juce::String()).toString();
            if (!halvek::SafeJsonReader::intIn(m.getProperty("index", 0), 1, maxIndex, index) || id.isEmpty())
                continue;
            Entry e;
            e.index = index;
            e.id = id;
            e.name = m.getProperty("name", juce::String()).toString();
            e.typeName = m.getProperty("type", juce::String()).toString();
            e.typeCode = moduleTypeFromString(e.typeName);
            entries.push_back(e);
            indexById[id] = index;
            highest = juce::jmax(highest, index);
        }
    }

    // A file whose "nextIndex" does not lie above its highest index would hand an index out twice.
    nextIndex = juce::jmax(nextIndex, highest + 1);
}

bool ModuleIndexRegistry::writeFile() const
{
    juce::Array<juce::var> modules;
    for (const auto& e : entries)
    {
        if (e.index <= 0)
            continue;
        auto* obj = new juce::DynamicObject();
        obj->setProperty("index", e.index);
        obj->setProperty("id", e.id);
        obj->setProperty("name", e.name);
        obj->setProperty("type", e.typeName);
        modules.add(juce::var(obj));
    }
    auto* root = new juce::DynamicObject();
    root->setProperty("version", 1);
    root->setProperty("nextIndex", nextIndex);
    root->setProperty("modules", modules);

    const auto text = juce::JSON::toString(juce::var(root), true);
    if (!file.getParentDirectory().createDirectory())
        return false;
    return file.replaceWithText(text, false, false, "\r\n");
}

void ModuleIndexRegistry::sync(const std::vector<InstalledModule>& installed)
{
    // Waiting for another process must not hold up this one's readers: `mutex` is taken only after.
    const halvek::CrossProcessHold otherProcesses(processLock);
    const std::unique_lock lock(mutex);
    readFile();

    for (auto& e : entries)
        e.present = false;

    for (const auto& m : installed)
    {
        if (m.id.isEmpty())
            continue;
        if (auto it = indexById.find(m.id); it != indexById.end())
        {
            for (auto& e : entries)
            {
                if (e.index == it->second)
                {
                    e.present = true;
                    e.name = m.name;
                    e.typeName = m.type;
                    e.typeCode = moduleTypeFromString(m.type);
                    break;
                }
            }
            continue;
        }
        Entry e;
        e.index = nextIndex++;
        e.id = m.id;
        e.name = m.name;
        e.typeName = m.type;
        e.typeCode = moduleTypeFromString(m.type);
        e.present = true;
        entries.push_back(e);
        indexById[m.id] = e.index;
    }

    if (!writeFile())
        std::cerr << "[Sorvane] could not write " << file.getFullPathName() << std::endl;
}

int ModuleIndexRegistry::reserveIndex(const juce::String& id)
{
    if (id.isEmpty())
        return -1;
    if (const int known = indexForId(id); known > 0)
        return known;

    const halvek::CrossProcessHold otherProcesses(processLock);
    const std::unique_lock lock(mutex);
    // Read again first: another process may have indexed the id, or others, since; writing the
    // older table would drop their indices and let them be handed out twice. What this process
    // found installed stays so.
    std::set<juce::String> presentIds;
    for (const auto& e : entries)
        if (e.present)
            presentIds.insert(e.id);
    const auto before = entries;
    const auto beforeIds = indexById;
    const int beforeNext = nextIndex;
    readFile();
    for (auto& e : entries)
        e.present = presentIds.count(e.id) > 0;
    // A file that could not be read counts as empty: keep the table this process had.
    if (entries.empty() && !before.empty())
    {
        entries = before;
        indexById = beforeIds;
        nextIndex = beforeNext;
    }
    if (const auto it = indexById.find(id); it != indexById.end())
        return it->second;

    Entry e;
    e.index = nextIndex++;
    e.id = id;
    e.name = id;
    entries.push_back(e);
    indexById[id] = e.index;
    if (writeFile())
        return e.index;

    entries.pop_back();
    indexById.erase(id);
    --nextIndex;
    std::cerr << "[Sorvane] could not write " << file.getFullPathName() << std::endl;
    return -1;
}

const ModuleIndexRegistry::Entry* ModuleIndexRegistry::findByIndex(int index) const
{
    for (const auto& e : entries)
        if (e.index == index)
            return &e;
    return nullptr;
}

juce::String ModuleIndexRegistry::displayNameOf(const Entry& e)
{
    return e.present ? e.name : e.name + " (missing)";
}

int ModuleIndexRegistry::indexForId(const juce::String& id) const
{
    const std::shared_lock lock(mutex);
    const auto it = indexById.find(id);
    return it != indexById.end() ? it->second : -1;
}

juce::String ModuleIndexRegistry::idForIndex(int index) const
{
    const std::shared_lock lock(mutex);
    const auto* e = findByIndex(index);
    return e != nullptr ? e->id : juce::String();
}

juce::String ModuleIndexRegistry::displayNameForIndex(int index) const
{
    if (index == 0)
        return "None";
    const std::shared_lock lock(mutex);
    const auto* e = findByIndex(index);
    return e != nullptr ? displayNameOf(*e) : juce::String("---");
}

std::optional<ModuleIndexRegistry::Entry> ModuleIndexRegistry::entryForIndex(int index) const
{
    const std::shared_lock lock(mutex);
    if (const auto* e = findByIndex(index))
        return *e;
    return std::nullopt;
}

bool ModuleIndexRegistry::isPresent(int index) const
{
    const std::shared_lock lock(mutex);
    const auto* e = findByIndex(index);
    return e != nullptr && e->present;
}

int ModuleIndexRegistry::typeCodeForIndex(int index) const
{
    const std::shared_lock lock(mutex);
    const auto* e = findByIndex(index);
    return e != nullptr ? e->typeCode : -1;
}

int ModuleIndexRegistry::indexedCount() const
{
    const std::shared_lock lock(mutex);
    return (int) std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.index > 0; });
}

std::vector<ModuleIndexRegistry::Entry> ModuleIndexRegistry::presentModulesOfType(int typeCode) const
{
    const std::shared_lock lock(mutex);
    std::vector<Entry> out;
    for (const auto& e : entries)
        if (e.index > 0 && e.present && (typeCode == INT_MIN || e.typeCode == typeCode))
            out.push_back(e);
    return out;
}

std::vector<ModuleIndexRegistry::Entry> ModuleIndexRegistry::presentModules() const
{
    return presentModulesOfType(INT_MIN);
}

std::vector<ModuleIndexRegistry::Entry> ModuleIndexRegistry::getEntries() const
{
    const std::shared_lock lock(mutex);
    return entries;
}

int ModuleIndexRegistry::indexForDisplayName(const juce::String& text) const
{
    const std::shared_lock lock(mutex);
    for (const auto& e : entries)
        if (displayNameOf(e).equalsIgnoreCase(text) || e.name.equalsIgnoreCase(text))
            return e.index;
    return -1;
}
