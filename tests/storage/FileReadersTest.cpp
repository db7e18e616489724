/*
 * Runs a table of readers against a table of things that are not regular files, and checks that
 * each pairing ends with the reader refusing. For every pair a scratch folder is made, the reader
 * names its path there, the shape creates itself at that path, and the reader's own check then
 * tries to read it. A watchdog thread runs beside the read, so a reader blocked on a FIFO is let
 * go and reported as a failed expectation. Adding a row to either table extends the test to all
 * its combinations.
 */
#include "core/GainMatchStore.h"
#include "gearpack/ZolxPackage.h"
#include "modules/IrFileReader.h"
#include "modules/ModuleIndexRegistry.h"
#include "modules/UserModuleFiles.h"
#include "modules/nam/NamModelLoader.h"
#include "storage/AppSettings.h"
#include "storage/FileBytes.h"
#include "storage/SafeJsonReader.h"
#include "storage/SafeXmlReader.h"
#include "storage/SkinImageReader.h"
#include "storage/StandaloneSettings.h"
#include "storage/UiPrefs.h"
#include "support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// Releases a reader stuck in open() on a FIFO: once the reader has had its time, the watchdog opens
// the write end (without waiting itself), which lets a blocked open return. A regression then fails
// its case instead of hanging the suite.
class FifoWatchdog
{
public:
    explicit FifoWatchdog(const juce::File& fifo) : path(fifo.getFullPathName().toStdString())
    {
        // Started in the body, once the mutex, condition and flag that watch() uses have been
        // constructed.
        thread = std::thread([this] { watch(); });
    }

    ~FifoWatchdog()
    {
        {
            // Setting the flag under the mutex means the watcher cannot check it, find it false
            // and then miss the notification. The lock has to end before join(), because watch()
            // needs the mutex to leave its wait.
            const std::lock_guard lock(mutex);
            finished = true;
        }
        wake.notify_all();
        thread.join();
    }

    // May be asked while the watcher is still running, hence an atomic instead of a field under
    // the mutex.
    bool hadToRelease() const { return released.load(); }

private:
    void watch()
    {
        std::unique_lock lock(mutex);
        // A reader that finishes within three seconds ends the wait early through the destructor,
        // so the path is never opened and the flag stays false.
        if (wake.wait_for(lock, std::chrono::seconds(3), [this] { return finished; }))
            return;
        while (!finished)
        {
            // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody has it open
            // for reading, so success means a reader was there. The mutex is held here, which is
            // harmless as the call does not wait.
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
            {
                // Set before the close, because closing the last writer is what gives the reader
                // its end of file. A reader that reads to that end therefore returns with the flag
                // already true.
                released = true;
                ::close(fd);
            }
            // Tries again every 50 ms, since a reader may open the path more than once or arrive
            // after a failed attempt.
            wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return finished; });
        }
    }

    std::string path;
    std::mutex mutex;
    std::condition_variable wake;
    // Guarded by the mutex; the destructor sets it and both waits test it.
    bool finished = false;
    std::atomic<bool> released{ false };
    std::thread thread;
};

// Something that is no regular file, where a reader expects its file.
struct Shape
{
    const char* what;
    // Creates the thing at the given path and returns whether that worked. The path must still be
    // free, as mkfifo and symlink fail on an existing name.
    std::function<bool(const juce::File&)> make;
};

const Shape shapes[] = {
    { "a FIFO with no writer", [](const juce::File& f) { return ::mkfifo(f.getFullPathName().toRawUTF8(), 0600) == 0; } },
    { "a link to /dev/zero",
      [](const juce::File& f) { return ::symlink("/dev/zero", f.getFullPathName().toRawUTF8()) == 0; } },
    { "a folder", [](const juce::File& f) { return f.createDirectory().wasOk(); } },
};

// Every reader of the system, each at the place its file has; `refuses` reads it and tells that
// nothing was taken from it.
struct Reader
{
    const char* what;
    // Returns the path to read, creating parent folders where needed but never the target itself,
    // which is left to the shape.
    std::function<juce::File(const juce::File& scratch)> placeIn;
    // True means refused. Readers without a result to inspect are judged by what they expose
    // afterwards, such as default values or an empty index.
    std::function<bool(const juce::File& target)> refuses;
};

const Reader readers[] = {
    { "the file reader itself", [](const juce::File& s) { return s.getChildFile("any.bin"); },
      [](const juce::File& t)
      {
          juce::MemoryBlock bytes;
          // Both halves matter: a failure that left some bytes in the block would still count as
          // having taken something.
          return halvek::readFileBytes(t, 1024, bytes).failed() && bytes.isEmpty();
      } },
    { "a JSON file", [](const juce::File& s) { return s.getChildFile("ui-prefs.json"); },
      [](const juce::File& t)
      {
          juce::var v;
          return halvek::SafeJsonReader::parseFile(t, v).failed();
      } },
    { "an XML file (library, bank, song, preset)", [](const juce::File& s) { return s.getChildFile("library.xml"); },
      [](const juce::File& t) { return halvek::SafeXmlReader::parseFile(t) == nullptr; } },
    { "Sorvane.settings", [](const juce::File& s) { return s.getChildFile("Sorvane.settings"); },
      [](const juce::File& t)
      {
          // The store is given a folder, so the target's parent is passed and the target's file
          // name has to be the one the store looks for.
          AppSettings store(t.getParentDirectory());
          return store.getUiZoom() == 1.0 && store.getCurrentSkinName().isEmpty();
      } },
    { "Standalone.settings", [](const juce::File& s) { return s.getChildFile("Standalone.settings"); },
      [](const juce::File& t) { return halvek::setAsideDamagedStandaloneSettings(t); } },
    { "module_registry.json", [](const juce::File& s) { return s.getChildFile("module_registry.json"); },
      [](const juce::File& t)
      {
          ModuleIndexRegistry registry(t);
          registry.sync({});
          return registry.indexedCount() == 0;
      } },
    { "a gear package's manifest.json",
      [](const juce::File& s)
      {
          // The manifest reader takes the package folder, so the target needs a folder of its own,
          // made before the shape is placed in it.
          s.getChildFile("package").createDirectory();
          return s.getChildFile("package").getChildFile("manifest.json");
      },
      [](const juce::File& t)
      {
          halvek::ZolxFile manifest;
          return halvek::ZolxPackage::readManifest(t.getParentDirectory(), manifest).failed();
      } },
    { "a gear package's model", [](const juce::File& s) { return s.getChildFile("model.onnx"); },
      [](const juce::File& t)
      {
          juce::MemoryBlock model;
          return halvek::ZolxPackage::readModelFile(t, model).failed();
      } },
    { "gainmatch.json", [](const juce::File& s) { return s.getChildFile("gainmatch.json"); },
      [](const juce::File& t) { return !GainMatchStore(t).contains("amp"); } },
    { "ui-prefs.json",
      [](const juce::File& s)
      {
          s.getChildFile("user").createDirectory();
          return s.getChildFile("user").getChildFile("ui-prefs.json");
      },
      [](const juce::File& t)
      {
          // For a target of scratch/user/ui-prefs.json the first path becomes
          // scratch/shared/ui-prefs.json. Nothing here creates that file, so it adds no value of
          // its own to the check.
          UiPrefs prefs(t.getParentDirectory().getSiblingFile("shared").getChildFile("ui-prefs.json"), t);
          return prefs.eulaAckVersion.load() == 0;
      } },
    { "a chosen NAM capture", [](const juce::File& s) { return s.getChildFile("amp.nam"); },
      [](const juce::File& t)
      {
          // This loader reports refusal by throwing, so returning normally counts as having
          // accepted the target.
          try
          {
              halvek::nam::ModelLoader::loadFile(t.getFullPathName().toStdString(), {});
          }
          catch (const std::exception&)
          {
              return true;
          }
          return false;
      } },
    { "a chosen impulse response", [](const juce::File& s) { return s.getChildFile("cab.wav"); },
      [](const juce::File& t)
      {
          halvek::IrFileReader::Response response;
          return halvek::IrFileReader::read(t, 2, response).failed();
      } },
    { "a skin picture", [](const juce::File& s) { return s.getChildFile("background.png"); },
      [](const juce::File& t) { return !halvek::SkinImageReader::load(t).isValid(); } },
    { "a capture the user imports", [](const juce::File& s) { return s.getChildFile("import.nam"); },
      [](const juce::File& t) { return importUserModuleFile(t).isEmpty(); } },
};
} // namespace

// A FIFO, a device or a folder where a file is read: no reader waits in open(), none reads without
// end, and each takes nothing from it (those that keep damaged files set it aside).
TEST(FileReaders, NoReaderWaitsOnOrReadsWhatIsNoRegularFile)
{
    for (const auto& shape : shapes)
    {
        for (const auto& reader : readers)
        {
            SCOPED_TRACE(std::string(reader.what) + " as " + shape.what);
            const auto scratch = sorvane::test::makeScratchFolder("readers");
            const auto target = reader.placeIn(scratch);
            // A shape that could not be created stops the whole test, because a missing file would
            // also be refused and the pair would pass without proving anything.
            ASSERT_TRUE(shape.make(target));

            // Declared outside the block so that the result outlives the watchdog, whose thread is
            // joined at the closing brace before the next pair starts.
            bool refused = false;
            {
                const FifoWatchdog watchdog(target);
                refused = reader.refuses(target);
                EXPECT_FALSE(watchdog.hadToRelease()) << "the reader waited in open()";
            }
            EXPECT_TRUE(refused);
        }
    }
}
