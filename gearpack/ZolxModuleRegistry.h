#pragma once

#include "gearpack/ZolxFile.h"
#include "gearpack/ZolxPackage.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class EffectModule;

namespace halvek
{
// What the registry's queries return about one installed gear package.
struct ZolxModuleInfo
{
    juce::String id;
    juce::String name;
    juce::String type;
    juce::String author;
    juce::String version;
    juce::String path;
    bool inSystemFolder = false;
    bool userGear = false;
    // The manifest had no id and the registry made one up; such gear changes id at every start.
    bool idGenerated = false;
};

enum class ZolxLoadState : int
{
    Registered = 0,
    Loading = 1,
    Loaded = 2,
    Failed = 4
};

// The model bytes of one sample rate, handed to a neural module; the caller owns it.
struct ZolxModelSet
{
    juce::MemoryBlock effectLite;
    juce::MemoryBlock effectPro;
    juce::MemoryBlock paramLite;
    juce::MemoryBlock paramPro;
    double sampleRate = 0.0; // the rate asked for, unrounded
};

struct ZolxModuleEntry
{
    ZolxModuleInfo info;
    ZolxLoadState state = ZolxLoadState::Registered;
    // Immutable once registered: a rescan replaces the pointer, never the record, so a caller that
    // took a copy of the pointer keeps reading a whole manifest.
    std::shared_ptr<const ZolxFile> manifest;
    std::unique_ptr<ZolxPackage> package;
    int useCount = 0;
    juce::int64 lastUsedMs = 0;
    juce::int64 estimatedBytes = 0;
};

// The one process-wide registry of installed gear packages. Registration reads manifests only;
// model bytes are read on first use, under the exclusive lock, on the thread that asks.
class ZolxModuleRegistry
{
public:
    struct LoadProgress
    {
        int total = 0;
        int loaded = 0;
        juce::String currentName;
        float fraction = 0.0f;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void moduleLoadStateChanged(const juce::String& moduleId, int state) = 0;
        virtual void loadProgressChanged(const LoadProgress& progress) = 0;
    };

    struct LoadRequest
    {
        juce::String id;
        std::function<void(bool)> callback;
    };

    class LoaderThread : public juce::Thread
    {
    public:
        explicit LoaderThread(ZolxModuleRegistry& owner);
        ~LoaderThread() override;
        void run() override;
        void push(LoadRequest request);

    private:
        ZolxModuleRegistry& registry;
        std::deque<LoadRequest> queue;
        juce::CriticalSection queueLock;
        juce::WaitableEvent wakeUp;
    };

    static ZolxModuleRegistry& getInstance();
    ~ZolxModuleRegistry();

    void scanAllPackages();
    int rescanUserGear();

    std::vector<ZolxModuleInfo> getModuleList(const juce::String& typeFilter = {}) const;
    ZolxModuleInfo getModuleInfo(const juce::String& id) const;
    std::shared_ptr<const ZolxFile> getManifest(const juce::String& id) const;
    std::unique_ptr<EffectModule> createModule(const juce::String& id);
    std::unique_ptr<EffectModule> createDescriptorModule(const juce::String& id) const;
    std::unique_ptr<ZolxModelSet> modelsForRate(const juce::String& id, double sampleRate);
    void requestLoad(const juce::String& id, std::function<void(bool)> callback);

    LoadProgress getProgress() const;
    void addListener(Listener* listener);
    void removeListener(Listener* listener);
    bool hasModule(const juce::String& id) const;
    ZolxLoadState getLoadState(const juce::String& id) const;
    juce::File getSystemFolder() const { return systemFolder; }
    juce::File getUserFolder() const { return userFolder; }

    // Stops the loader thread and removes every entry, for every instance of the process. Gives up
    // (clearing nothing) when the write lock stays taken for more than 2 s.
    void shutdown();

    // Every plug-in processor holds the registry from its construction to its destruction; the
    // registry is shut down only when the last one lets go, so closing one instance never empties
    // it under the others.
    void acquireProcessor();
    void releaseProcessor();
    int getProcessorCount() const { return processorCount.load(); }

    juce::int64 getLoadedBytes() const { return loadedBytes.load(); }
    juce::int64 getMemoryBudget() const { return memoryBudget; }

    static juce::int64 estimateMemoryBytes(const ZolxFile& manifest);
    static juce::String generateModuleId(const ZolxFile& manifest);
    // ".zolx" compared without regard to case, as the design's file systems do.
    static bool isPackageFolderName(const juce::String& name);

    // Lets tests hold the write lock from another thread to see shutdown give up.
    juce::ReadWriteLock& getLockForTesting() { return lock; }

private:
    ZolxModuleRegistry();

    // False (and a line on standard error) when the package's manifest is missing or refused.
    bool registerPackage(const juce::File& folder, bool inSystemFolder, bool userGear);
    void scanFolder(const juce::File& root, bool inSystemFolder, bool userGear);
    static std::vector<juce::File> findPackagesTwoLevels(const juce::File& root);
    void serve(const LoadRequest& request);
    void notifyProgress();
    void setCurrentName(const juce::String& name);

    juce::ReadWriteLock lock;
    std::map<juce::String, ZolxModuleEntry> entries; // guarded by lock
    const juce::int64 memoryBudget = 1073741824;
    std::atomic<juce::int64> loadedBytes { 0 };
    const juce::File systemFolder;
    const juce::File userFolder;
    std::unique_ptr<LoaderThread> loaderThread;
    juce::ListenerList<Listener> listeners;
    std::atomic<int> total { 0 };
    std::atomic<int> loaded { 0 };
    mutable juce::CriticalSection nameLock;
    juce::String currentName; // guarded by nameLock
    std::mutex processorCountMutex;
    std::atomic<int> processorCount { 0 }; // written under processorCountMutex
};
} // namespace halvek
