#pragma once

#include <juce_core/juce_core.h>

namespace halvek
{
// The lock file other Sorvane processes take around a read and rewrite of `file`, beside it (JUCE
// takes an absolute lock name as the lock file's path).
inline juce::String lockNameBeside(const juce::File& file)
{
    return file.getSiblingFile(file.getFileName() + ".lock").getFullPathName();
}

// Holds an inter-process lock for a scope, so that another process's read and rewrite of the same
// file cannot fall between this one's (each would drop what the other added). A lock that cannot be
// had within a few seconds (a folder that takes no lock file, a process stuck holding it) lets the
// work go on unguarded: the user's change is not refused for it.
class CrossProcessHold
{
public:
    explicit CrossProcessHold(juce::InterProcessLock& l) : lock(l), held(l.enter(3000)) {}
    ~CrossProcessHold()
    {
        if (held)
            lock.exit();
    }

private:
    juce::InterProcessLock& lock;
    const bool held;
    JUCE_DECLARE_NON_COPYABLE(CrossProcessHold)
};
} // namespace halvek
