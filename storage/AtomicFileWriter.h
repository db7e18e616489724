#pragma once

#include <juce_core/juce_core.h>

namespace halvek
{
// The one way a file the program saves reaches the disk. The bytes go to a temporary file in the
// target's folder; every write, the flush to the disk and the close are checked; only then is the
// temporary file renamed over the target and the folder flushed, so the target holds either its
// old bytes or all the new ones, whatever happens (a full disk, a killed process, a power cut).
// On a failure the temporary file is removed, the old file stays and the result says why.
//
// JUCE's own writers (FileOutputStream, File::replaceWithText, XmlElement::writeTo) count a short
// write on a full disk as a success and rename a cut-off file over the good one: nothing else writes.
//
// Any thread; two writers of one target at once leave one whole file, the later rename's.
class AtomicFileWriter
{
public:
    static juce::Result write(const juce::File& target, const void* data, size_t size);
    // UTF-8 without a byte order mark.
    static juce::Result writeText(const juce::File& target, const juce::String& text);
    // Copies a file from outside (an import) under `target`'s name, read whole first and bounded by
    // `maxBytes`; a source that is no regular file is refused.
    static juce::Result copy(const juce::File& source, const juce::File& target, juce::int64 maxBytes);

    // Whether a file name is that of a temporary file the writer makes.
    static bool isTemporaryName(const juce::String& fileName);
    // Removes the temporary files that a write cut short by the end of its process left in `folder`
    // (and its subfolders when `recursive`); those of writes still running in another process stay.
    // Meant for a start, before this process writes anything. Returns the number removed.
    static int removeLeftovers(const juce::File& folder, bool recursive);
    // The same over every folder the program saves in; the first call of a process does it, later
    // ones return 0 (another instance of the plug-in may be writing by then).
    static int removeLeftoversOnce();
    static int removeLeftoversInDataFolders();

    //==========================================================================
    // Test seam: makes one step of a later write fail as a full or broken disk would, or stops
    // everything at a step as the end of the process would (the temporary file is left as it was,
    // and no later write touches the disk until the faults are cleared).
    enum class Step
    {
        open,
        write,
        flush,
        close,
        rename,
        syncFolder
    };
    enum class Fault
    {
        none,
        shortWrite,   // at the N-th write: half the bytes land, then "No space left on device"
        failedFlush,  // at the N-th write: the flush to the disk fails
        failedRename, // at the N-th write: the rename over the target fails
        stop          // at the N-th step counted over all writes: the process ends there
    };
    static void injectFault(Fault fault, int n);
    static void clearFaults();
    // Writes (calls of write) and steps taken since the faults were last set or cleared.
    static int writesSinceReset();
    static int stepsSinceReset();
};
} // namespace halvek
