#pragma once

#include <juce_core/juce_core.h>
#include <memory>
#include <set>
#include <vector>

// The files of the preset library as documents: reading the three index files (library.xml,
// bank.xml, song.xml) and setting aside one that does not read, writing any of the library's files
// whole through the program's one writer, and finding what the bank and song folders on disk still
// hold when an index has to be rebuilt. PresetManager keeps the model; this class knows the files.
// Any thread; the set-aside record is shared by every manager of the process.
class PresetLibraryFiles
{
public:
    struct Entry
    {
        unsigned id = 0;
        juce::String name;
        bool named = true; // false when the element has no name attribute
    };

    // An index document as read: its own name (when it has one), its entries with usable ids in
    // document order (an id listed twice: the first wins) and its counter, raised above every id.
    struct Index
    {
        juce::String name;
        bool hasName = false;
        std::vector<Entry> entries;
        unsigned counter = 1;
    };

    enum class Outcome
    {
        read,
        missing,
        // Refused and moved aside (`keptAs` names the copy): the caller rebuilds the index.
        setAside,
        // Refused, but it could not be moved: it is never written over.
        damagedInPlace
    };

    struct ReadResult
    {
        Outcome outcome = Outcome::missing;
        juce::String problem;
        juce::File keptAs;
    };

    // Reads `file` as an index whose document element is `tag`, with one `childTag` element per
    // entry and the counter in `counterAttribute`.
    static ReadResult readIndex(const juce::File& file, const char* tag, const char* childTag,
                                const char* counterAttribute, Index& out);

    // The index document of a library, a bank or a song (`owner` is 0 for the library, which has
    // neither id nor name of its own).
    static std::unique_ptr<juce::XmlElement> indexDocument(const char* tag, unsigned ownerId,
                                                           const juce::String& ownerName, const char* counterAttribute,
                                                           unsigned counter, const char* childTag,
                                                           const std::vector<Entry>& entries);

    // Writes any file of the library whole, or leaves the old one and says why. A document larger
    // than the readers take would take every entry it lists out of the library at the next read.
    static juce::Result writeDocument(const juce::File& target, const juce::XmlElement& root);

    // The ids of the entries that a folder still holds on disk: sub-folders ("Bank_0002") or files
    // ("0003.preset") named `prefix` + hexadecimal id + `suffix`, in id order.
    static std::vector<unsigned> idsOnDisk(const juce::File& folder, const juce::String& prefix,
                                           const juce::String& suffix, bool folders);

    // The entries a folder still holds when its index is lost, as idsOnDisk finds them, each named
    // by its own index file (`indexFileName` inside the entry's folder, document element `indexTag`)
    // where that reads and has a name, and left unnamed otherwise.
    static std::vector<Entry> entriesOnDisk(const juce::File& folder, const juce::String& prefix,
                                            const char* indexFileName, const char* indexTag);

    // Index files a manager of this process set aside, until a file is read or written in their
    // place again. Every manager is told of the same change; those after the first find no file,
    // and must take it for the unreadable index it was rather than one deleted on purpose.
    static bool wasSetAside(const juce::File& file);
    static void noteWritten(const juce::File& file);

private:
    static void noteSetAside(const juce::File& file, bool setAside);
};
