#include "storage/DamagedFiles.h"

#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

// Whatever stands in a damaged file's place goes aside at once: a copy of a pipe would wait for a
// writer forever and a copy of /dev/zero would never end, stopping the start that found it.
TEST(DamagedFiles, PipesAndDeviceLinksInAFilesPlaceGoAsideWithoutWaiting)
{
    const auto folder = juce::File::createTempFile("damaged");
    ASSERT_TRUE(folder.createDirectory());

    struct Case
    {
        const char* name;
        std::function<bool(const juce::File&)> make;
    };
    const Case cases[] = {
        { "pipe", [](const juce::File& f) { return mkfifo(f.getFullPathName().toRawUTF8(), 0600) == 0; } },
        { "link to /dev/zero", [](const juce::File& f) { return symlink("/dev/zero", f.getFullPathName().toRawUTF8()) == 0; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = folder.getChildFile("store.json");
        ASSERT_TRUE(c.make(file));
        auto aside = std::async(std::launch::async, [file] { return halvek::setAsideDamagedFile(file, "test", false); });
        if (aside.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        {
            // Release a copy stuck on the pipe so the suite ends, then fail.
            const int fd = open(file.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
            FAIL() << "setting it aside did not return";
        }
        const auto kept = aside.get();
        EXPECT_TRUE(kept.getFileName().startsWith("store.json.bad-"));
        EXPECT_FALSE(file.existsAsFile() || file.isSymbolicLink());
        kept.deleteFile();
    }
    folder.deleteRecursively();
}
