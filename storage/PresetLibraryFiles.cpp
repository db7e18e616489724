/*
 * Reads, writes and recovers the preset library's index files. A read ends in one of four
 * outcomes, and a file that exists but is no valid index is moved aside so that its caller can
 * rebuild it from the folders still on disk. Documents are built in memory, checked for size and
 * then handed to the atomic writer. A process-wide set of paths, guarded by one mutex, remembers
 * which indexes were moved aside; reading or writing a file at such a path takes it out again.
 */
#include "storage/PresetLibraryFiles.h"

#include "storage/AtomicFileWriter.h"
#include "storage/DamagedFiles.h"
#include "storage/PresetManager.h"
#include "storage/SafeXmlReader.h"

#include <algorithm>
#include <mutex>

namespace
{
constexpr unsigned invalidId = 0xffffffffu;

// An id read from disk: 0 names nothing, and 0xffffffff would wrap its container's counter.
bool readEntryId(const juce::String& text, unsigned& id)
{
    // Read into 64 bits so that a value too wide for an id is refused, not cut down: 100000002 in
    // hexadecimal would otherwise become id 2. One with the top bit set turns negative and fails
    // the same test.
    const auto value = text.getHexValue64();
    if (value <= 0 || value >= (juce::int64) invalidId)
        return false;
    id = (unsigned) value;
    return true;
}

// The lock and the set are function statics, created at first use, so they are ready however early
// a caller comes.
std::mutex& setAsideLock()
{
    static std::mutex m;
    return m;
}

std::set<juce::String>& setAsidePaths()
{
    static std::set<juce::String> p;
    return p;
}
} // namespace

void PresetLibraryFiles::noteSetAside(const juce::File& file, bool setAside)
{
    // The path text is the key, so separate File objects for one path share one record.
    const std::lock_guard lock(setAsideLock());
    if (setAside)
        setAsidePaths().insert(file.getFullPathName());
    else
        setAsidePaths().erase(file.getFullPathName());
}

bool PresetLibraryFiles::wasSetAside(const juce::File& file)
{
    const std::lock_guard lock(setAsideLock());
    return setAsidePaths().count(file.getFullPathName()) > 0;
}

void PresetLibraryFiles::noteWritten(const juce::File& file)
{
    // Once a new file stands in its place, a later absence means that the file is really gone.
    noteSetAside(file, false);
}

PresetLibraryFiles::ReadResult PresetLibraryFiles::readIndex(const juce::File& file, const char* tag,
                                                             const char* childTag, const char* counterAttribute,
                                                             Index& out)
{
    ReadResult result;
    auto xml = halvek::SafeXmlReader::parseFile(file, &result.problem);
    // Absence is checked only after the parse fails, since a null document may also mean a damaged
    // file. This return leaves the set-aside record alone: a second manager that finds no file can
    // still learn from wasSetAside() that the first one moved it.
    if (xml == nullptr && !file.existsAsFile())
    {
        result.outcome = Outcome::missing;
        return result;
    }
    // A file is there again, so the old record no longer holds, whether or not this file turns out
    // to be readable.
    noteSetAside(file, false);
    if (xml != nullptr && xml->hasTagName(tag))
    {
        // `out` is touched only on this path; after any other outcome the caller's index is as it
        // was.
        out = {};
        out.hasName = xml->hasAttribute("name");
        out.name = xml->getStringAttribute("name");
        const auto counter = PresetManager::parseHexId(xml->getStringAttribute(counterAttribute, "1"));
        // The counter is at least 1, because id 0 names nothing.
        out.counter = counter < 2 ? 1u : counter;
        std::set<unsigned> seen;
        for (auto* e : xml->getChildWithTagNameIterator(childTag))
        {
            unsigned id = 0;
            // The writer never lists an id twice; a hand-edited duplicate would make two entries share
            // one folder, so the first wins.
            if (!readEntryId(e->getStringAttribute("id"), id) || !seen.insert(id).second)
                continue;
            out.entries.push_back({id, e->getStringAttribute("name"), e->hasAttribute("name")});
            // Keeps the counter above every id taken in: a stored counter of 3 with entries 2 and
            // 7 ends as 8. The highest id that readEntryId accepts is 0xfffffffe, so the addition
            // cannot wrap to 0.
            if (id >= out.counter)
                out.counter = id + 1;
        }
        result.outcome = Outcome::read;
        return result;
    }
    // The document parsed but is of another kind, so the reason has to be set here, before it is
    // passed on with the file below.
    if (xml != nullptr)
        result.problem = "its root element is not " + juce::String(tag);
    // Moved rather than copied, so that the rewrite that follows cannot take its place unnoticed
    // and a later read does not set it aside again.
    result.keptAs = halvek::setAsideDamagedFile(file, result.problem, true);
    // An empty File means the move failed. The damaged file then still stands at its path, so no
    // set-aside record is made and the next reader meets it for itself.
    result.outcome = result.keptAs != juce::File() ? Outcome::setAside : Outcome::damagedInPlace;
    noteSetAside(file, result.outcome == Outcome::setAside);
    return result;
}

std::unique_ptr<juce::XmlElement> PresetLibraryFiles::indexDocument(const char* tag, unsigned ownerId,
                                                                    const juce::String& ownerName,
                                                                    const char* counterAttribute, unsigned counter,
                                                                    const char* childTag,
                                                                    const std::vector<Entry>& entries)
{
    auto root = std::make_unique<juce::XmlElement>(tag);
    root->setAttribute("version", 2);
    // Ids are written in hexadecimal, the form readIndex expects, and the tag and counter names
    // must be the ones later given to it.
    if (ownerId != 0)
    {
        root->setAttribute("id", PresetManager::toHexId(ownerId));
        root->setAttribute("name", ownerName);
    }
    root->setAttribute(counterAttribute, PresetManager::toHexId(counter));
    for (const auto& entry : entries)
    {
        auto* e = root->createNewChildElement(childTag);
        e->setAttribute("id", PresetManager::toHexId(entry.id));
        e->setAttribute("name", entry.name);
    }
    return root;
}

juce::Result PresetLibraryFiles::writeDocument(const juce::File& target, const juce::XmlElement& root)
{
    juce::MemoryOutputStream text;
    root.writeTo(text, {});
    // Measured in memory before the target is touched, so a refusal costs nothing on disk.
    if ((juce::int64) text.getDataSize() > halvek::SafeXmlReader::maxDocumentBytes)
        return juce::Result::fail("Could not write " + target.getFullPathName() +
                                  ": it would be larger than the library reads back; the file was left as it was.");
    auto written = halvek::AtomicFileWriter::write(target, text.getData(), text.getDataSize());
    // Only a successful write clears the set-aside record; after a failure the index still counts
    // as set aside.
    if (written.wasOk())
        noteWritten(target);
    return written;
}

std::vector<unsigned> PresetLibraryFiles::idsOnDisk(const juce::File& folder, const juce::String& prefix,
                                                    const juce::String& suffix, bool folders)
{
    std::vector<unsigned> ids;
    if (!folder.isDirectory())
        return ids;
    const auto type = folders ? juce::File::findDirectories : juce::File::findFiles;
    // Looks at this folder's direct children only and does not follow symbolic links.
    for (const auto& entry :
         juce::RangedDirectoryIterator(folder, false, prefix + "*" + suffix, type, juce::File::FollowSymlinks::no))
    {
        const auto name = entry.getFile().getFileName();
        // What the wildcard stood for: "Bank_0002" with prefix "Bank_" gives "0002", and
        // "0003.preset" with suffix ".preset" gives "0003".
        const auto hex = name.substring(prefix.length(), name.length() - suffix.length());
        unsigned id = 0;
        // JUCE's hex reader skips characters that are not hex digits, so a name like "Bank_old"
        // has to be turned away by the digit test. Eight digits are as many as a 32-bit id can
        // need.
        if (hex.isNotEmpty() && hex.containsOnly("0123456789abcdefABCDEF") && hex.length() <= 8 && readEntryId(hex, id))
            ids.push_back(id);
    }
    // "Bank_2" and "Bank_0002" both give id 2. unique() drops only neighbouring repeats, so the
    // sort has to come first.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::vector<PresetLibraryFiles::Entry> PresetLibraryFiles::entriesOnDisk(const juce::File& folder,
                                                                         const juce::String& prefix,
                                                                         const char* indexFileName,
                                                                         const char* indexTag)
{
    std::vector<Entry> entries;
    for (const auto id : idsOnDisk(folder, prefix, {}, true))
    {
        // Only looked at: a damaged index is set aside by the read that takes its entries.
        const auto file = folder.getChildFile(prefix + PresetManager::toHexId(id)).getChildFile(indexFileName);
        const auto xml = file.existsAsFile() ? halvek::SafeXmlReader::parseFile(file) : nullptr;
        if (xml != nullptr && xml->hasTagName(indexTag) && xml->hasAttribute("name"))
            entries.push_back({id, xml->getStringAttribute("name"), true});
        else
            entries.push_back({id, {}, false});
    }
    return entries;
}
