#include "TestSupport.h"

#include <juce_events/juce_events.h>

namespace sorvane::test
{
juce::File makeScratchFolder(const juce::String& hint)
{
    static std::atomic<int> counter { 0 };
    auto folder = testDataRootFile().getChildFile("scratch").getChildFile(hint + "-" + juce::String(++counter));
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

int runFixtureScript(const juce::String& scriptName, const juce::StringArray& args, juce::String* output)
{
    juce::StringArray cmd;
    cmd.add("/usr/bin/python3");
    cmd.add(juce::File(SORVANE_TEST_FIXTURES_DIR).getChildFile(scriptName).getFullPathName());
    cmd.addArray(args);
    juce::ChildProcess proc;
    if (!proc.start(cmd, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;
    auto text = proc.readAllProcessOutput();
    proc.waitForProcessToFinish(120000);
    if (output != nullptr)
        *output = text;
    return (int) proc.getExitCode();
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!done() && juce::Time::getMillisecondCounter() < end)
        mm->runDispatchLoopUntil(5);
    return done();
}
} // namespace sorvane::test
