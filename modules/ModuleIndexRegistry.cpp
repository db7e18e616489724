#include "modules/ModuleIndexRegistry.h"

#include "modules/EffectModule.h"
#include "modules/fx/CabMixModule.h"
#include "storage/AtomicFileWriter.h"
#include "storage/CrossProcessHold.h"
#include "storage/DamagedFiles.h"
#include "storage/FileBytes.h"
#include "storage/Folders.h"
#include "storage/JsonWriter.h"
#include "storage/SafeJsonReader.h"
#include "storage/SaveFailures.h"

#include <iostream>
#include <set>
#include <string_view>
#include <unordered_map>

ModuleIndexRegistry& ModuleIndexRegistry::getInstance()
{
    static ModuleIndexRegistry instance(halvek::folders::moduleRegistryFile());
    return instance;
}

ModuleIndexRegistry::ModuleIndexRegistry(juce::File registryFile)
    : file(std::move(registryFile)), processLock(halvek::lockNameBeside(file))
{
}

namespace
{
// Names come from gear packages and file names, and an index store larger than its reader takes
// would be rebuilt at every start: what enters the store is bounded.
constexpr int maxNameLength = 256;
constexpr int maxIdLength = 1024;

juce::String boundedName(const juce::String& name)
{
    return name.length() > maxNameLength ? name.substring(0, maxNameLength) : name;
}

// Gear that the store has never seen installed is known by its id alone (a factory preset's
// package, a preset from another machine, a capture moved away). Some of it the program can still
// name: the built-in cabinet blend names its two cabinet packages, and a user file's id holds its
// file name. The host's Module choices and the window both read the store's name, so it is given
// here, once, and a later sync replaces it with what the installed gear calls itself.
void nameFromId(ModuleIndexRegistry::Entry& e)
{
    if (e.name.isNotEmpty() && e.name != e.id && e.name != boundedName(e.id))
        return;
    struct Known
    {
        const char* id;
        const char* name;
        const char* type;
    };
    static constexpr Known known[] = {
        {halvek::CabMixModule::koskarId, halvek::CabMixModule::koskarName, "cab"},
        {halvek::CabMixModule::nerrowId, halvek::CabMixModule::nerrowName, "cab"},
        {"nam:", nullptr, "nam"},
        {"ir:", nullptr, "ir"},
    };
    for (const auto& k : known)
    {
        const bool prefix = k.name == nullptr;
        if (prefix ? !e.id.startsWith(k.id) || e.id == k.id : e.id != k.id)
            continue;
        e.name = boundedName(prefix ? e.id.substring(juce::String(k.id).length()) : juce::String(k.name));
        if (e.typeName.isEmpty())
        {
            e.typeName = k.type;
            e.typeCode = moduleTypeFromString(e.typeName);
        }
        return;
    }
}

struct Table
{
    std::vector<ModuleIndexRegistry::Entry> entries;
    std::set<juce::String> ids;
    std::set<int> indices;
    int nextIndex = 1;

    // An entry that would give an id a second index, or an index a second id, is not taken: the
    // one taken first (from the newer source) stands.
    void add(const ModuleIndexRegistry::Entry& e)
    {
        if (ids.count(e.id) > 0 || indices.count(e.index) > 0)
            return;
        entries.push_back(e);
        ids.insert(e.id);
        indices.insert(e.index);
        nextIndex = juce::jmax(nextIndex, e.index + 1);
    }

    void addAll(const Table& other)
    {
        for (const auto& e : other.entries)
            add(e);
        nextIndex = juce::jmax(nextIndex, other.nextIndex);
    }
};

void addEntryFrom(const juce::var& m, Table& table)
{
    if (!m.isObject())
        return;
    int index = 0;
    const auto id = m.getProperty("id", juce::String()).toString();
    if (!halvek::SafeJsonReader::intIn(m.getProperty("index", 0), 1, ModuleIndexRegistry::maxIndex, index) ||
        id.isEmpty() || id.length() > maxIdLength)
        return;
    ModuleIndexRegistry::Entry e;
    e.index = index;
    e.id = id;
    e.name = boundedName(m.getProperty("name", juce::String()).toString());
    e.typeName = boundedName(m.getProperty("type", juce::String()).toString());
    e.typeCode = moduleTypeFromString(e.typeName);
    nameFromId(e);
    table.add(e);
}

// The table of a store file, or the reason it does not read.
juce::Result readTable(const juce::File& file, Table& table)
{
    juce::var root;
    const auto parsed = halvek::SafeJsonReader::parseFile(file, root);
    if (parsed.failed())
        return juce::Result::fail("not valid JSON: " + parsed.getErrorMessage());
    if (root.getDynamicObject() == nullptr)
        return juce::Result::fail("not a JSON object");
    if (root.hasProperty("modules") && !root["modules"].isArray())
        return juce::Result::fail("\"modules\" is not an array");

    // Numbers are range-checked before they become ints: an index beyond the limit is skipped like
    // any malformed entry, and a counter beyond it gives way to the highest index read.
    int counter = 1;
    halvek::SafeJsonReader::intIn(root.getProperty("nextIndex", 1), 1, ModuleIndexRegistry::maxIndex + 1, counter);
    if (const auto* modules = root["modules"].getArray())
        for (const auto& m : *modules)
            addEntryFrom(m, table);
    table.nextIndex = juce::jmax(table.nextIndex, counter);
    return juce::Result::ok();
}

// The entries that still read in a damaged store: each entry is a flat object, so every '{' up to
// the next '}' outside a string that parses on its own is one. Linear in the text.
Table salvageTable(const juce::File& file)
{
    Table table;
    juce::MemoryBlock bytes;
    // Read beyond the reader's limit: an earlier version could write a store larger than that.
    if (halvek::readFileBytes(file, 64 * 1024 * 1024, bytes).failed())
        return table;
    const auto* text = static_cast<const char*>(bytes.getData());
    const auto size = bytes.getSize();
    size_t start = size;
    bool inString = false;
    for (size_t i = 0; i < size; ++i)
    {
        const char c = text[i];
        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{')
            start = i;
        else if (c == '}' && start < i)
        {
            juce::var m;
            if (halvek::SafeJsonReader::parse(std::string_view(text + start, i + 1 - start), m).wasOk())
                addEntryFrom(m, table);
            start = size;
        }
    }
    // The counter, where it still reads: indices above the highest entry left may have been handed out.
    const std::string_view all(text, size);
    if (const auto at = all.find("\"nextIndex\":"); at != std::string_view::npos)
    {
        juce::var counter;
        auto digits = all.substr(at + 12, 16);
        digits = digits.substr(0, digits.find_first_of(",}"));
        int next = 1;
        if (halvek::SafeJsonReader::parse(digits, counter).wasOk() &&
            halvek::SafeJsonReader::intIn(counter, 1, ModuleIndexRegistry::maxIndex + 1, next))
            table.nextIndex = juce::jmax(table.nextIndex, next);
    }
    return table;
}
} // namespace

juce::File ModuleIndexRegistry::getLastGoodCopy() const
{
    return file.getSiblingFile(file.getFileName() + ".last-good");
}

void ModuleIndexRegistry::readFile()
{
    // Taken before the read: a write that lands after it is seen as a change next time.
    const auto stamp = halvek::FileStamp::of(file);
    if (stamp.exists && knownFile == stamp)
        return;
    knownFile.reset();

    const auto before = entries;
    const int beforeNext = nextIndex;
    entries.clear();
    indexById.clear();
    nextIndex = 1;

    Table table;
    bool read = false;
    if (file.existsAsFile())
    {
        const auto result = readTable(file, table);
        read = result.wasOk();
        if (read)
            knownFile = stamp;
        if (!read)
        {
            // The presets of this machine refer to the indices it held, and re-indexing from 1 would
            // silently point them at other gear: the damaged file is kept, what still reads in it is
            // taken, then the last good copy fills in the rest.
            halvek::setAsideDamagedFile(file, result.getErrorMessage() + "; its indices are recovered", false);
            table = salvageTable(file);
        }
    }
    if (!read)
    {
        Table lastGood;
        if (getLastGoodCopy().existsAsFile() && readTable(getLastGoodCopy(), lastGood).wasOk())
            table.addAll(lastGood);
    }
    // An index this process handed out but could not write down keeps naming its gear: the file
    // does not know it, and would let it be handed out again. Once written, the file is the record.
    if (unwrittenIndices)
    {
        for (const auto& e : before)
            table.add(e);
        table.nextIndex = juce::jmax(table.nextIndex, beforeNext);
    }

    // What this process found installed stays so while the file gives the gear the same index.
    std::unordered_map<int, const Entry*> beforeByIndex;
    beforeByIndex.reserve(before.size());
    for (const auto& b : before)
        beforeByIndex.emplace(b.index, &b);
    for (auto e : table.entries)
    {
        const auto found = beforeByIndex.find(e.index);
        e.present = found != beforeByIndex.end() && found->second->id == e.id && found->second->present;
        indexById[e.id] = e.index;
        entries.push_back(e);
    }
    // A file whose "nextIndex" does not lie above its highest index would hand an index out twice.
    nextIndex = juce::jmin(table.nextIndex, maxIndex + 1);
}

bool ModuleIndexRegistry::writeFile()
{
    // Written as JUCE writes the same object on one line, entry by entry: a juce::DynamicObject per
    // entry cost more than the writing itself for a store near its limit.
    std::string out = "{\"version\": 1, \"nextIndex\": " + std::to_string(nextIndex) + ", \"modules\": [";
    out.reserve(entries.size() * 96 + 64);
    bool first = true;
    for (const auto& e : entries)
    {
        if (e.index <= 0)
            continue;
        out += first ? "{\"index\": " : ", {\"index\": ";
        first = false;
        out += std::to_string(e.index);
        out += ", \"id\": ";
        halvek::appendJsonString(out, e.id);
        out += ", \"name\": ";
        halvek::appendJsonString(out, e.name);
        out += ", \"type\": ";
        halvek::appendJsonString(out, e.typeName);
        out += '}';
    }
    out += "]}";
    const auto text = juce::String::fromUTF8(out.data(), (int) out.size());
    // A store its own reader refuses would be rebuilt at the next start.
    const auto written = (juce::int64) text.getNumBytesAsUTF8() > halvek::SafeJsonReader::maxFileBytes
                             ? juce::Result::fail("Did not write " + file.getFullPathName() +
                                                  ": it would be larger than the program reads back.")
                             : halvek::AtomicFileWriter::writeText(file, text);
    halvek::SaveFailures::note(halvek::SaveFailures::Kind::moduleIndices, written);
    if (written.failed())
    {
        knownFile.reset();
        return false;
    }
    // Every writer of this file holds the process lock, as this one does now.
    knownFile = halvek::FileStamp::of(file);
    unwrittenIndices = false;
    if (const auto copy = halvek::AtomicFileWriter::writeText(getLastGoodCopy(), text); copy.failed())
        std::cerr << "[Sorvane] " << copy.getErrorMessage() << std::endl;
    return true;
}

void ModuleIndexRegistry::sync(const std::vector<InstalledModule>& installed)
{
    // Waiting for another process must not hold up this one's readers: `mutex` is taken only after.
    const halvek::CrossProcessHold otherProcesses(processLock);
    const std::unique_lock lock(mutex);
    readFile();

    // Each id's place in `entries` (an id has one entry): marking what is installed stays linear.
    std::unordered_map<juce::String, size_t> positionById;
    positionById.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        entries[i].present = false;
        positionById.emplace(entries[i].id, i);
    }

    for (const auto& m : installed)
    {
        if (m.id.isEmpty() || m.id.length() > maxIdLength)
            continue;
        const auto name = boundedName(m.name);
        const auto type = boundedName(m.type);
        if (const auto it = positionById.find(m.id); it != positionById.end())
        {
            auto& e = entries[it->second];
            e.present = true;
            e.name = name;
            e.typeName = type;
            e.typeCode = moduleTypeFromString(type);
            continue;
        }
        Entry e;
        e.index = nextIndex++;
        e.id = m.id;
        e.name = name;
        e.typeName = type;
        e.typeCode = moduleTypeFromString(type);
        e.present = true;
        positionById.emplace(m.id, entries.size());
        entries.push_back(e);
        indexById[m.id] = e.index;
    }

    if (!writeFile())
        unwrittenIndices = true;
}

int ModuleIndexRegistry::reserveIndex(const juce::String& id)
{
    if (id.isEmpty() || id.length() > maxIdLength)
        return -1;
    if (const int known = indexForId(id); known > 0)
        return known;

    const halvek::CrossProcessHold otherProcesses(processLock);
    const std::unique_lock lock(mutex);
    // Read again first: another process may have indexed the id, or others, since; writing the
    // older table would drop their indices and let them be handed out twice. What this process
    // found installed stays so, and so does every index it knew (readFile keeps them).
    readFile();
    if (const auto it = indexById.find(id); it != indexById.end())
        return it->second;

    Entry e;
    e.index = nextIndex++;
    e.id = id;
    e.name = boundedName(id);
    nameFromId(e);
    entries.push_back(e);
    indexById[id] = e.index;
    if (writeFile())
        return e.index;

    entries.pop_back();
    indexById.erase(id);
    --nextIndex;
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
