/*
 * Finds gear package folders on disk, keeps one entry per module id and turns entries into effect
 * modules or sets of model bytes. Scans go through registerPackage, which reads just the manifest;
 * createModule, modelsForRate and the loader thread's serve read the model files later and mark
 * the entry Loaded. One read-write lock guards the map and its entries, while the progress
 * counters are atomics and the current name has its own lock. Queued load requests are answered
 * once scanAllPackages has started the loader thread. The last releaseProcessor stops that thread
 * and empties the map.
 */
#include "gearpack/ZolxModuleRegistry.h"

#include "gearpack/DynamicModule.h"
#include "storage/Folders.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <set>
#include <thread>

namespace halvek
{
namespace
{
// Wall-clock time, which can jump when the system clock is set; shutdown measures its time limit
// with the millisecond counter instead.
juce::int64 nowMs()
{
    return juce::Time::currentTimeMillis();
}

// Tests presence only. Whether the manifest can be read is found out later, in registerPackage.
bool holdsManifest(const juce::File& folder)
{
    return folder.getChildFile("manifest.json").existsAsFile();
}

// Listing order of a folder's sub-folders; sorted so that scans (and which of two packages with one
// id wins) do not depend on the file system's directory order.
std::vector<juce::File> subFolders(const juce::File& folder)
{
    auto found = folder.findChildFiles(juce::File::findDirectories, false, "*");
    std::vector<juce::File> result(found.begin(), found.end());
    std::sort(result.begin(), result.end(),
              [](const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
    return result;
}
} // namespace

//==============================================================================
ZolxModuleRegistry::LoaderThread::LoaderThread(ZolxModuleRegistry& owner)
    : juce::Thread("ZolxModuleLoader"), registry(owner)
{
}

// The thread has to be stopped here, before the queue, its lock and the event that run uses are
// destroyed.
ZolxModuleRegistry::LoaderThread::~LoaderThread()
{
    stopThread(5000);
}

// May be called while the thread is stopped: the request then stays queued until scanAllPackages
// starts the thread.
void ZolxModuleRegistry::LoaderThread::push(LoadRequest request)
{
    {
        const juce::ScopedLock sl(queueLock);
        queue.push_back(std::move(request));
    }
    wakeUp.signal();
}

// Serves one request per pass, in the order they were pushed. The queue lock is released before
// serve runs, so push does not wait for a package to be read from disk.
void ZolxModuleRegistry::LoaderThread::run()
{
    while (!threadShouldExit())
    {
        // Signals can merge when several requests arrive together; the 100 ms limit makes the loop
        // look at the queue again anyway, and also lets it notice a stop request.
        wakeUp.wait(100);

        LoadRequest request;
        {
            const juce::ScopedLock sl(queueLock);
            if (queue.empty())
                continue;
            request = std::move(queue.front());
            queue.pop_front();
        }
        registry.serve(request);
    }
}

//==============================================================================
ZolxModuleRegistry& ZolxModuleRegistry::getInstance()
{
    static ZolxModuleRegistry instance;
    return instance;
}

// The thread object is created but not started: members declared after it, such as the listeners
// and the name lock, do not exist yet at this point.
ZolxModuleRegistry::ZolxModuleRegistry()
    : systemFolder(folders::systemModelsFolder()), userFolder(folders::customGearsFolder()),
      loaderThread(std::make_unique<LoaderThread>(*this))
{
}

ZolxModuleRegistry::~ZolxModuleRegistry()
{
    shutdown();
    // Destroyed by hand because members declared after loaderThread would otherwise be gone before
    // it.
    loaderThread.reset();
}

//==============================================================================
bool ZolxModuleRegistry::isPackageFolderName(const juce::String& name)
{
    return name.endsWithIgnoreCase(".zolx");
}

juce::int64 ZolxModuleRegistry::estimateMemoryBytes(const ZolxFile& manifest)
{
    juce::int64 base = manifest.type == "comp" ? 31457280 : manifest.type == "amp" ? 12582912 : 8388608;
    if (manifest.has_param_model)
        base += 1048576;
    const auto params = (juce::int64) (manifest.model_parameters.size() + manifest.logic_parameters.size());
    return params * 4096 + base + (juce::int64) ((double) base * 0.2) + 8192;
}

// Makes an id for a manifest without one. The current time is part of the hashed text, so the same
// package gets a different id on a later call.
juce::String ZolxModuleRegistry::generateModuleId(const ZolxFile& manifest)
{
    const auto text = manifest.author + manifest.name + manifest.version + juce::String(nowMs());
    auto h = (juce::uint64) text.hashCode64();
    static const char digits[] = "0123456789abcdef";
    juce::String hex;
    // Takes the lowest four bits first and puts each digit in front: 0x2f gives "f", then "2f".
    // The do loop yields "0" for a zero hash, and small hashes give fewer than 16 digits because
    // nothing is padded.
    do
    {
        hex = juce::String::charToString(digits[h & 15]) + hex;
        h >>= 4;
    } while (h != 0);
    return hex.substring(0, 16);
}

// Looks at direct children of the root and at their children, no deeper. Nested packages are
// listed first; since registerPackage overwrites an entry with the same id, a package directly
// under the root wins over a nested one, and within a level the later name wins.
std::vector<juce::File> ZolxModuleRegistry::findPackagesTwoLevels(const juce::File& root)
{
    std::vector<juce::File> found;
    const auto top = subFolders(root);
    for (const auto& s : top)
        for (const auto& p : subFolders(s))
            if (isPackageFolderName(p.getFileName()) && holdsManifest(p))
                found.push_back(p);
    for (const auto& p : top)
        if (isPackageFolderName(p.getFileName()) && holdsManifest(p))
            found.push_back(p);
    return found;
}

//==============================================================================
void ZolxModuleRegistry::scanAllPackages()
{
    // Started before the scan so that load requests can be served while packages are still being
    // registered.
    loaderThread->startThread();

    std::vector<juce::File> candidates;
    if (systemFolder.isDirectory())
        candidates = findPackagesTwoLevels(systemFolder);

    // Progress covers the system folder only; packages in the user folder are registered
    // afterwards without being counted.
    total.store((int) candidates.size());
    loaded.store(0);
    for (const auto& p : candidates)
    {
        registerPackage(p, p.isAChildOf(systemFolder), false);
        // Counts packages handled, including those registerPackage skipped, so the count still
        // reaches the total when a manifest is bad.
        loaded.fetch_add(1);
        notifyProgress();
    }

    if (!userFolder.exists())
        userFolder.createDirectory();
    // Runs after the system folder, so user gear with the same id replaces the system entry.
    scanFolder(userFolder, false, true);
}

void ZolxModuleRegistry::scanFolder(const juce::File& root, bool inSystemFolder, bool userGear)
{
    if (!root.isDirectory())
        return;
    for (const auto& p : findPackagesTwoLevels(root))
        registerPackage(p, inSystemFolder, userGear);
}

// Searches the user folder at any depth, unlike the two-level start-up scan, and also looks inside
// package folders. It adds or replaces entries and removes none; a replaced entry begins again as
// Registered. The result counts successful registrations, so two packages sharing an id count as
// two.
int ZolxModuleRegistry::rescanUserGear()
{
    if (!userFolder.isDirectory())
        userFolder.createDirectory();

    std::vector<juce::File> collected;
    // Canonical paths of the folders from the root down to the one being walked. Comparing against
    // these stops endless recursion through links: a link inside the user folder that points back
    // to it resolves to the first element and is skipped. A link to a folder outside the current
    // chain is still followed.
    std::vector<std::filesystem::path> onPath;
    std::function<void(const juce::File&)> walk = [&](const juce::File& folder) {
        for (const auto& child : subFolders(folder))
        {
            std::error_code ec;
            auto canonical = std::filesystem::canonical(child.getFullPathName().toStdString(), ec);
            // A child whose path cannot be resolved, such as a dangling link, is passed over
            // without ending the scan.
            if (ec || std::find(onPath.begin(), onPath.end(), canonical) != onPath.end())
                continue;
            if (isPackageFolderName(child.getFileName()) && holdsManifest(child))
                collected.push_back(child);
            onPath.push_back(canonical);
            walk(child);
            // Must mirror the push above; a path left behind would make later links to that folder
            // look like loops.
            onPath.pop_back();
        }
    };
    std::error_code ec;
    onPath.push_back(std::filesystem::canonical(userFolder.getFullPathName().toStdString(), ec));
    walk(userFolder);

    int count = 0;
    for (const auto& folder : collected)
        if (registerPackage(folder, false, true))
            ++count;
    return count;
}

// Reads the manifest and fills the entry before taking the lock, so readers are held up only for
// the map assignment. An existing entry with this id is replaced whole, including its state and
// package.
bool ZolxModuleRegistry::registerPackage(const juce::File& folder, bool inSystemFolder, bool userGear)
{
    auto manifest = std::make_shared<ZolxFile>();
    if (const auto read = ZolxPackage::readManifest(folder, *manifest); read.failed())
    {
        std::cerr << "[Sorvane] gear package " << folder.getFullPathName() << " is skipped: " << read.getErrorMessage()
                  << std::endl;
        return false;
    }

    ZolxModuleEntry entry;
    const bool generated = manifest->id.isEmpty();
    const auto id = generated ? generateModuleId(*manifest) : manifest->id;
    // Filled by position, so the order must match the member order of ZolxModuleInfo.
    entry.info = { id,   manifest->name, manifest->type, manifest->author, manifest->version, folder.getFullPathName(),
                   inSystemFolder, userGear, generated };
    entry.estimatedBytes = estimateMemoryBytes(*manifest);
    // Comes last because the move empties the local pointer that the lines above still read
    // through.
    entry.manifest = std::move(manifest);

    const juce::ScopedWriteLock sl(lock);
    entries[id] = std::move(entry);
    return true;
}

//==============================================================================
std::vector<ZolxModuleInfo> ZolxModuleRegistry::getModuleList(const juce::String& typeFilter) const
{
    const juce::ScopedReadLock sl(lock);
    std::vector<ZolxModuleInfo> list;
    for (const auto& [id, entry] : entries)
        if (typeFilter.isEmpty() || entry.info.type == typeFilter)
            list.push_back(entry.info);
    return list;
}

// An unknown id gives a default record, recognisable by its empty id.
ZolxModuleInfo ZolxModuleRegistry::getModuleInfo(const juce::String& id) const
{
    const juce::ScopedReadLock sl(lock);
    const auto it = entries.find(id);
    return it == entries.end() ? ZolxModuleInfo {} : it->second.info;
}

// The returned pointer keeps the manifest alive after the lock is released, even if shutdown
// clears the entry.
std::shared_ptr<const ZolxFile> ZolxModuleRegistry::getManifest(const juce::String& id) const
{
    const juce::ScopedReadLock sl(lock);
    const auto it = entries.find(id);
    return it == entries.end() ? nullptr : it->second.manifest;
}

bool ZolxModuleRegistry::hasModule(const juce::String& id) const
{
    const juce::ScopedReadLock sl(lock);
    return entries.count(id) > 0;
}

// An unknown id also reads as Registered; hasModule tells the two apart.
ZolxLoadState ZolxModuleRegistry::getLoadState(const juce::String& id) const
{
    const juce::ScopedReadLock sl(lock);
    const auto it = entries.find(id);
    return it == entries.end() ? ZolxLoadState::Registered : it->second.state;
}

//==============================================================================
std::unique_ptr<EffectModule> ZolxModuleRegistry::createModule(const juce::String& id)
{
    // Exclusive even when the package is already loaded, because the use count and time are
    // written below.
    const juce::ScopedWriteLock sl(lock);
    const auto it = entries.find(id);
    if (it == entries.end())
        return nullptr;

    auto& entry = it->second;
    if (entry.state == ZolxLoadState::Registered)
    {
        std::unique_ptr<ZolxPackage> package;
        if (ZolxPackage::load(juce::File(entry.info.path), package).failed())
        {
            // Failed is kept: later calls return null without trying the disk again, until the
            // package is registered anew or modelsForRate manages to load it.
            entry.state = ZolxLoadState::Failed;
            return nullptr;
        }
        entry.package = std::move(package);
        entry.state = ZolxLoadState::Loaded;
        loadedBytes.fetch_add(entry.estimatedBytes);
    }

    // Loading can be seen here only by a listener that serve calls on the loader thread, which
    // already holds the lock.
    if (entry.state != ZolxLoadState::Loaded || entry.package == nullptr)
        return nullptr;

    const auto& p = *entry.package;
    auto module = std::make_unique<DynamicModule>(p.manifest, p.effectLite, p.effectPro, p.paramLite, p.paramPro, true);
    entry.lastUsedMs = nowMs();
    ++entry.useCount;
    return module;
}

// Builds a module from the manifest alone, with empty model blocks. It reads no files and leaves
// the entry's state untouched, so it also works for packages whose models failed to load.
std::unique_ptr<EffectModule> ZolxModuleRegistry::createDescriptorModule(const juce::String& id) const
{
    std::shared_ptr<const ZolxFile> manifest;
    {
        const juce::ScopedReadLock sl(lock);
        const auto it = entries.find(id);
        if (it == entries.end())
            return nullptr;
        // Copying the pointer lets the module be built after the lock is released.
        manifest = it->second.manifest;
    }
    const juce::MemoryBlock none;
    return std::make_unique<DynamicModule>(*manifest, none, none, none, none, false);
}

// Returns copies of the model bytes for one sample rate, loading the package first if needed.
// There is no fallback to a near rate: null means an unknown id, a failed load or a rate the
// package does not carry.
std::unique_ptr<ZolxModelSet> ZolxModuleRegistry::modelsForRate(const juce::String& id, double sampleRate)
{
    const juce::ScopedWriteLock sl(lock);
    const auto it = entries.find(id);
    if (it == entries.end())
        return nullptr;

    auto& entry = it->second;
    // Tests the package, not the state, so an entry marked Failed gets another attempt here.
    if (entry.package == nullptr)
    {
        std::unique_ptr<ZolxPackage> package;
        if (ZolxPackage::load(juce::File(entry.info.path), package).failed())
            return nullptr;
        entry.package = std::move(package);
        entry.state = ZolxLoadState::Loaded;
        loadedBytes.fetch_add(entry.estimatedBytes);
    }

    // Rates are matched as whole numbers: 47999.6 is looked up as 48000. The manifest's own rate
    // is tried first and uses the package's main blocks.
    const auto rate = (int) std::llround(sampleRate);
    const auto& p = *entry.package;
    auto set = std::make_unique<ZolxModelSet>();
    // JUCE's copy assignment hands null pointers to memcpy for an empty block: copy only bytes.
    const auto copy = [](juce::MemoryBlock& to, const juce::MemoryBlock& from) {
        if (!from.isEmpty())
            to = from;
    };
    if (rate == p.manifest.sample_rate)
    {
        copy(set->effectLite, p.effectLite);
        copy(set->effectPro, p.effectPro);
        copy(set->paramLite, p.paramLite);
        copy(set->paramPro, p.paramPro);
    }
    else if (const auto found = p.blobsByRate.find(rate); found != p.blobsByRate.end())
    {
        copy(set->effectLite, found->second.effectLite);
        copy(set->effectPro, found->second.effectPro);
        copy(set->paramLite, found->second.paramLite);
        copy(set->paramPro, found->second.paramPro);
    }
    else
    {
        return nullptr;
    }
    set->sampleRate = sampleRate;
    return set;
}

//==============================================================================
void ZolxModuleRegistry::requestLoad(const juce::String& id, std::function<void(bool)> callback)
{
    loaderThread->push({ id, std::move(callback) });
}

// Runs on the loader thread and holds the write lock throughout, including while listeners and the
// callback run. Those must not wait for another thread that needs the registry.
void ZolxModuleRegistry::serve(const LoadRequest& request)
{
    const juce::ScopedWriteLock sl(lock);
    const auto it = entries.find(request.id);
    if (it == entries.end())
        return;

    auto& entry = it->second;
    const auto report = [&](bool ok) {
        if (request.callback)
            request.callback(ok);
    };
    switch (entry.state)
    {
        case ZolxLoadState::Loaded:
            report(true);
            return;
        case ZolxLoadState::Loading:
        // A failed package is reported as failed again without another read.
        case ZolxLoadState::Failed:
            report(false);
            return;
        case ZolxLoadState::Registered:
            break;
    }

    entry.state = ZolxLoadState::Loading;
    // Guarded by its own lock, so getProgress can show this name while the write lock is held for
    // the load.
    setCurrentName(entry.info.name);
    listeners.call([&](Listener& l) { l.moduleLoadStateChanged(request.id, (int) ZolxLoadState::Loading); });

    std::unique_ptr<ZolxPackage> package;
    if (ZolxPackage::load(juce::File(entry.info.path), package).wasOk())
    {
        entry.package = std::move(package);
        entry.state = ZolxLoadState::Loaded;
        loadedBytes.fetch_add(entry.estimatedBytes);
        // The state is already updated when listeners hear of it, and the requester's callback
        // comes after them.
        listeners.call([&](Listener& l) { l.moduleLoadStateChanged(request.id, (int) ZolxLoadState::Loaded); });
        report(true);
    }
    else
    {
        entry.state = ZolxLoadState::Failed;
        listeners.call([&](Listener& l) { l.moduleLoadStateChanged(request.id, (int) ZolxLoadState::Failed); });
        report(false);
    }
    setCurrentName({});
}

//==============================================================================
ZolxModuleRegistry::LoadProgress ZolxModuleRegistry::getProgress() const
{
    LoadProgress p;
    p.total = total.load();
    p.loaded = loaded.load();
    {
        const juce::ScopedLock sl(nameLock);
        p.currentName = currentName;
    }
    // With nothing to load the fraction is 0, avoiding a division by zero; 3 of 12 gives 0.25.
    p.fraction = p.total > 0 ? (float) p.loaded / (float) p.total : 0.0f;
    return p;
}

void ZolxModuleRegistry::setCurrentName(const juce::String& name)
{
    const juce::ScopedLock sl(nameLock);
    currentName = name;
}

void ZolxModuleRegistry::notifyProgress()
{
    // One snapshot is taken so that each listener gets the same numbers. They are called on the
    // scanning thread.
    const auto p = getProgress();
    listeners.call([&](Listener& l) { l.loadProgressChanged(p); });
}

void ZolxModuleRegistry::addListener(Listener* listener)
{
    listeners.add(listener);
}

void ZolxModuleRegistry::removeListener(Listener* listener)
{
    listeners.remove(listener);
}

//==============================================================================
void ZolxModuleRegistry::shutdown()
{
    // Stopped first, since serve holds the write lock during a load and the loop below would wait
    // on it.
    loaderThread->stopThread(5000);

    const auto start = juce::Time::getMillisecondCounter();
    while (!lock.tryEnterWrite())
    {
        // Unsigned subtraction stays right when the counter wraps: from 4294967290 to 10 is 16 ms.
        if (juce::Time::getMillisecondCounter() - start > 2000)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    entries.clear();
    // Reset before the lock is released, so a load that follows adds to zero.
    loadedBytes.store(0);
    lock.exitWrite();
}

void ZolxModuleRegistry::acquireProcessor()
{
    const std::lock_guard<std::mutex> guard(processorCountMutex);
    processorCount.fetch_add(1);
}

void ZolxModuleRegistry::releaseProcessor()
{
    // Held through shutdown, so a processor being created meanwhile waits in acquireProcessor
    // instead of having its fresh entries cleared.
    const std::lock_guard<std::mutex> guard(processorCountMutex);
    // A surplus release is ignored, which keeps the count from going negative.
    if (processorCount.load() <= 0)
        return;
    // fetch_sub returns the value before the subtraction, so 1 means this was the last holder.
    if (processorCount.fetch_sub(1) == 1)
        shutdown();
}
} // namespace halvek
