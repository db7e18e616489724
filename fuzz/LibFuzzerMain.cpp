#include "fuzz/FuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <juce_events/juce_events.h>

// The libFuzzer entry points of a program built from exactly one target.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Like the test programs: a fresh data root and home of its own, set before any folder is asked
    // for, so nothing the target writes reaches the user's files.
    char templ[] = "/tmp/sorvane-fuzz-XXXXXX";
    const char* made = mkdtemp(templ);
    if (made == nullptr)
    {
        std::perror("mkdtemp");
        std::abort();
    }
    const std::filesystem::path root(made);
    std::filesystem::create_directories(root / "home");
    setenv("SORVANE_DATA_ROOT", (root / "data").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("XDG_CONFIG_HOME");

    // Never shut down: the targets' singletons outlive every input, and libFuzzer leaves through
    // exit(), where JUCE's shutdown would run after statics it needs are gone.
    juce::initialiseJuce_GUI();

    if (sorvane::fuzz::targets().size() != 1)
    {
        std::fprintf(stderr, "a fuzz program holds exactly one target, this one has %zu\n",
                     sorvane::fuzz::targets().size());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sorvane::fuzz::targets().front().run(data, size);
    // Registered after the first input made the target's singletons, so at exit the target drops
    // what it kept before they are destroyed (exit handlers run in reverse order of registration).
    static const bool dropsAtExit = std::atexit([] { sorvane::fuzz::teardown(); }) == 0;
    (void) dropsAtExit;
    return 0;
}
