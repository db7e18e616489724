/*
 * Forks a child that takes a file lock, pauses, overwrites a file and exits, with a pipe to tell
 * the parent when the lock is held. The constructor blocks on that pipe; finish(), which the
 * destructor also calls, reaps the child and judges its exit code.
 */
#include "support/OtherProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace sorvane::test
{
OtherProcessWrite::OtherProcessWrite(const std::string& lockPath, const std::string& path, const std::string& text,
                                     int millis)
{
    int ready[2];
    if (pipe(ready) != 0)
        return;
    child = fork();
    if (child == 0)
    {
        // Only async-signal-safe calls in the child of a threaded process.
        const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT, 0644);
        struct flock whole = {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (lock < 0 || fcntl(lock, F_SETLKW, &whole) != 0)
            _exit(1);
        const char go = 1;
        if (write(ready[1], &go, 1) != 1)
            _exit(1);
        const timespec pause { millis / 1000, (long) (millis % 1000) * 1000 * 1000 };
        nanosleep(&pause, nullptr);
        const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || write(out, text.data(), text.size()) != (ssize_t) text.size())
            _exit(1);
        close(out);
        close(lock);
        _exit(0);
    }
    // The parent's write end must be closed before the read: otherwise a child that exits without
    // the lock would leave read() waiting instead of returning 0.
    close(ready[1]);
    char go = 0;
    locked = child > 0 && read(ready[0], &go, 1) == 1;
    close(ready[0]);
}

OtherProcessWrite::~OtherProcessWrite()
{
    finish();
}

bool OtherProcessWrite::finish()
{
    if (child <= 0)
        return false;
    int status = 0;
    const bool waited = waitpid(child, &status, 0) == child;
    // Makes a second finish(), such as the destructor's, return false without waiting for a child
    // already reaped.
    child = -1;
    return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace sorvane::test
