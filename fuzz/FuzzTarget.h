#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <juce_core/juce_core.h>
#include <string_view>
#include <vector>

// A fuzz target hands one input to one of the system's readers the way the system meets that file.
// The same target sources build two ways: into a libFuzzer program of their own (fuzz/CMakeLists.txt)
// and into the normal test suite, which replays the committed regression inputs of fuzz/corpus.
namespace sorvane::fuzz
{
using TargetFunction = void (*)(const std::uint8_t* data, std::size_t size);

struct Target
{
    const char* name;
    TargetFunction run;
};

// Every target linked into the program, in registration order.
std::vector<Target>& targets();

// A libFuzzer program is built from a whole source file but runs one target of it: the one named
// by SORVANE_FUZZ_ONLY. The replay tests register them all.
struct Registration
{
    Registration(const char* name, TargetFunction run)
    {
#ifdef SORVANE_FUZZ_ONLY
        if (std::string_view(name) != SORVANE_FUZZ_ONLY)
            return;
#endif
        targets().push_back({name, run});
    }
};

// An empty folder of the target's own below the data root, emptied again on every call.
juce::File freshFolder(const juce::String& name);

// Writes the input as the file (its folder created first).
void writeInput(const juce::File& file, const std::uint8_t* data, std::size_t size);

// Runs the message loop until `done` holds or `timeoutMs` passes.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs);

// Objects a target keeps from one input to the next register how to drop them. The replay tests
// drop them after each target, while JUCE still runs (its leak checks come before static
// destruction); a libFuzzer program keeps them until it exits.
void onTeardown(std::function<void()> drop);
void teardown();
} // namespace sorvane::fuzz

#define SORVANE_FUZZ_TARGET(name)                                                                                      \
    static void sorvaneFuzz_##name(const std::uint8_t* data, std::size_t size);                                        \
    static const ::sorvane::fuzz::Registration sorvaneFuzzRegistration_##name{#name, &sorvaneFuzz_##name};             \
    static void sorvaneFuzz_##name(const std::uint8_t* data, std::size_t size)
