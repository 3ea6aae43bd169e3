/*
 * Converts one per-process flock between shared and exclusive, waiting while other processes hold
 * a conflicting lock. If the lock file cannot be opened, the tests run without locking.
 */
#include "support/AudioServerLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace yb::test
{
namespace
{
int lockFile()
{
    // A flock belongs to the open file, so every call must use this one descriptor: a second open
    // would conflict with the process's own shared lock.
    static const int fd = ::open ("/tmp/yarrowby-audio-tests.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    return fd;
}
} // namespace

void shareAudioServers()
{
    if (lockFile() >= 0)
        ::flock (lockFile(), LOCK_SH);
}

OwnAudioServers::OwnAudioServers()
{
    if (lockFile() >= 0)
        ::flock (lockFile(), LOCK_EX);
}

OwnAudioServers::~OwnAudioServers()
{
    if (lockFile() >= 0)
        ::flock (lockFile(), LOCK_SH);
}
} // namespace yb::test
