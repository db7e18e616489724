#include "modules/UserModuleFiles.h"

#include "core/TypedNumber.h"
#include "gearpack/ZolxFile.h"
#include "modules/IrModule.h"
#include "modules/IrFileReader.h"
#include "modules/NamModule.h"
#include "modules/nam/NamModelLoader.h"
#include "storage/FileBytes.h"
#include "storage/Folders.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

namespace
{
// Guards `files`; a scan builds its list unlocked and swaps it in.
std::mutex filesMutex;
std::vector<UserModuleFile> files;

// Guards `manifests()`; entries are never removed, so the addresses handed out stay valid.
std::mutex manifestsMutex;

// Made on first use, after a manifest has once existed: JUCE's debug leak counters of a manifest's
// members are then older than the map, and the map is gone before they check at exit.
std::map<juce::String, std::unique_ptr<halvek::ZolxFile>>& manifests()
{
    [[maybe_unused]] static const bool countersFirst = (halvek::ZolxFile {}, true);
    static std::map<juce::String, std::unique_ptr<halvek::ZolxFile>> map;
    return map;
}

constexpr int namType = 9;
constexpr int irType = 10;

void scanFolder(const juce::File& folder, const juce::String& extension, const juce::String& prefix, int type,
                std::vector<UserModuleFile>& out)
{
    if (!folder.isDirectory())
        return;
    // JUCE's wildcards follow the file system's case rules; capture names come from every system.
    auto found = folder.findChildFiles(juce::File::findFiles, false, "*", juce::File::FollowSymlinks::yes);
    found.removeIf([&](const juce::File& f) { return f.getFileExtension().toLowerCase() != extension; });
    std::sort(found.begin(), found.end());
    for (const auto& f : found)
    {
        UserModuleFile record;
        record.name = f.getFileNameWithoutExtension();
        record.id = prefix + record.name;
        record.type = type;
        record.file = f;
        out.push_back(std::move(record));
    }
}

const juce::StringArray namExtensions{".nam"};
const juce::StringArray irExtensions{".wav", ".aiff", ".aif"};

// The id comes from the base name alone and extensions match in any case, so a copy must not take
// a base name that another file of its kind in the folder has: both would share one id, and the one
// that sorts first would play for every preset naming it, the older file's presets included.
juce::File freeDestination(const juce::File& folder, const juce::File& source, const juce::StringArray& extensions)
{
    std::set<juce::String> taken;
    for (const auto& f :
         folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::yes))
        if (extensions.contains(f.getFileExtension().toLowerCase()))
            taken.insert(f.getFileNameWithoutExtension());

    const auto extension = source.getFileExtension();
    auto base = source.getFileNameWithoutExtension();
    const auto isFree = [&](const juce::String& name)
    { return taken.count(name) == 0 && !folder.getChildFile(name + extension).exists(); };
    if (isFree(base))
        return folder.getChildFile(base + extension);

    // Numbered as JUCE numbers free names: "cab(2)", and "cab(2)" again gives "cab(3)".
    int number = 1;
    const auto open = base.lastIndexOfChar('('), close = base.lastIndexOfChar(')');
    if (open > 0 && close == base.length() - 1 && close > open + 1 &&
        base.substring(open + 1, close).containsOnly("0123456789"))
    {
        // Bounded, so counting on from it cannot overflow.
        number = halvek::clampedWholeNumber(base.substring(open + 1, close), 0, 1000000000, 0);
        base = base.substring(0, open);
    }
    for (;;)
    {
        const auto name = base + "(" + juce::String(++number) + ")";
        if (isFree(name))
            return folder.getChildFile(name + extension);
    }
}

bool findRecord(const juce::String& id, UserModuleFile& out)
{
    const std::lock_guard lock(filesMutex);
    for (const auto& f : files)
        if (f.id == id)
        {
            out = f;
            return true;
        }
    return false;
}
} // namespace

void scanUserModuleFolders()
{
    std::vector<UserModuleFile> scanned;
    scanFolder(halvek::folders::namFolder(), ".nam", "nam:", namType, scanned);
    for (const auto& ext : irExtensions)
        scanFolder(halvek::folders::irFolder(), ext, "ir:", irType, scanned);
    const std::lock_guard lock(filesMutex);
    files.swap(scanned);
}

std::vector<UserModuleFile> userModuleFiles()
{
    const std::lock_guard lock(filesMutex);
    return files;
}

juce::String importUserModuleFile(const juce::File& source)
{
    if (!source.existsAsFile())
        return {};
    const auto ext = source.getFileExtension().toLowerCase();
    juce::File folder;
    juce::String prefix;
    if (ext == ".nam")
    {
        folder = halvek::folders::namFolder();
        prefix = "nam:";
    }
    else if (ext == ".wav" || ext == ".aiff" || ext == ".aif")
    {
        folder = halvek::folders::irFolder();
        prefix = "ir:";
    }
    else
        return {};

    // Only a plain file within the readers' limit is taken in: copying a FIFO would wait for a writer
    // without end, and a device such as /dev/zero would never end.
    juce::MemoryBlock bytes;
    const auto limit = prefix == "ir:" ? halvek::IrFileReader::maxFileBytes
                                      : (juce::int64) halvek::nam::ModelLoader::maxFileBytes;
    if (halvek::readFileBytes(source, limit, bytes).failed())
        return {};
    if (!folder.isDirectory() && !folder.createDirectory())
        return {};
    const auto destination = freeDestination(folder, source, prefix == "ir:" ? irExtensions : namExtensions);
    if (!source.copyFileTo(destination))
        return {};
    scanUserModuleFolders();
    return prefix + destination.getFileNameWithoutExtension();
}

bool isUserModuleId(const juce::String& id)
{
    return id.startsWith("nam:") || id.startsWith("ir:");
}

std::unique_ptr<EffectModule> createUserModule(const juce::String& id)
{
    UserModuleFile record;
    if (!findRecord(id, record))
        return {};
    if (record.type == namType)
        return std::make_unique<halvek::NamModule>(record.id, record.name, record.file);
    if (record.type == irType)
        return std::make_unique<halvek::IrModule>(record.id, record.name, record.file);
    return {};
}

const halvek::ZolxFile* manifestForModuleId(const juce::String& id)
{
    {
        const std::lock_guard lock(manifestsMutex);
        const auto it = manifests().find(id);
        if (it != manifests().end())
            return it->second.get();
    }
    // Built outside the lock: players read nothing when constructed, but the list lock is taken.
    auto module = createUserModule(id);
    if (module == nullptr || module->getManifest() == nullptr)
        return nullptr;
    auto copy = std::make_unique<halvek::ZolxFile>(*module->getManifest());
    const std::lock_guard lock(manifestsMutex);
    // A racing caller may have stored one first; both copies are equal, keep the first.
    const auto [it, inserted] = manifests().emplace(id, std::move(copy));
    return it->second.get();
}
