#pragma once

#include <string>
#include <sys/types.h>

namespace sorvane::test
{
// A stand-in for another Sorvane process caught in the middle of rewriting a file: a child process
// takes the lock file (a whole-file write lock, as JUCE's InterProcessLock takes it), waits
// `millis`, writes `text` over `path` as it had prepared it before, and lets the lock go. The
// constructor returns once the child holds the lock.
class OtherProcessWrite
{
public:
    OtherProcessWrite(const std::string& lockPath, const std::string& path, const std::string& text, int millis);
    ~OtherProcessWrite();

    // Waits for the child; true when it did all of the above.
    bool finish();
    // True once the child holds the lock (false when it could not start or lock).
    bool started() const { return locked; }

private:
    pid_t child = -1;
    bool locked = false;
};
} // namespace sorvane::test
