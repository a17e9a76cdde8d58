/*
 * Takes and drops an exclusive flock on a device node, holding it through one descriptor that
 * stays open as long as the claim lasts; off Linux nothing is claimed.
 */
#include "probe/probe_claim.h"

#ifdef __linux__
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

ProbeClaim::~ProbeClaim() { release(); }

ProbeClaim::Result ProbeClaim::claim(const char* path)
{
    release();
#ifdef __linux__
    // Read-only is enough for the lock; the node is never read through this descriptor.
    const int node = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (node < 0)
        return Result::NotClaimable;
    if (::flock(node, LOCK_EX | LOCK_NB) != 0) {
        // errno is read before close, which may overwrite it.
        const bool busy = errno == EWOULDBLOCK;
        ::close(node);
        return busy ? Result::Busy : Result::NotClaimable;
    }
    fd = node;
    return Result::Claimed;
#else
    (void)path;
    return Result::NotClaimable;
#endif
}

void ProbeClaim::release()
{
#ifdef __linux__
    if (fd >= 0)
        ::close(fd);
#endif
    fd = -1;
}
