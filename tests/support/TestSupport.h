#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <functional>

namespace sorvane::test
{
// The executable's private root (SORVANE_DATA_ROOT lies below it, in "data").
const std::filesystem::path& testDataRoot();
juce::File testDataRootFile();

// A new empty folder below the executable's root, for one test's own files.
juce::File makeScratchFolder(const juce::String& hint);

// Runs Debian's python3 (which has onnx and numpy) on a script of tests/fixtures with the given
// arguments; returns its exit code and fills `output` with what it printed.
int runFixtureScript(const juce::String& scriptName, const juce::StringArray& args, juce::String* output = nullptr);

// Keeps anything from being created, renamed or removed in a folder for its lifetime, also for root
// (as the tests run): the folder is made immutable, or read-only where that is refused. engaged()
// tells whether either took.
class UnchangeableFolder
{
public:
    explicit UnchangeableFolder(const juce::File& folder);
    ~UnchangeableFolder();
    bool engaged() const { return immutable || readOnly; }

private:
    juce::File folder;
    bool immutable = false, readOnly = false;
    UnchangeableFolder(const UnchangeableFolder&) = delete;
    UnchangeableFolder& operator=(const UnchangeableFolder&) = delete;
};

// Pumps the message loop until `done` holds or `timeoutMs` passes; returns `done()`.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 2000);
} // namespace sorvane::test
