#pragma once

// Keeps other processes off a probe while this one has it open. Two programs talking to one
// probe interleave their commands and break each other's work, so the second one must be
// refused before it sends anything.
//
// On Linux the claim is an exclusive advisory lock (flock) on the probe's device node: it
// belongs to the process, and the kernel drops it when the node is closed or the process ends,
// even by a crash, so no claim outlives its owner.
// On Windows it is a named mutex per probe path, held by its existence: the process that
// creates it has the probe, one that finds it already there is refused. Windows destroys it with
// its last handle, which goes when the owner releases it or ends; no thread owns it, so a
// claim taken on one thread may be released on another.
// Where neither applies (other platforms or hidapi back ends) nothing is claimed.
class ProbeClaim
{
public:
    enum class Result { Claimed, Busy, NotClaimable };

    ProbeClaim() = default;
    ~ProbeClaim();
    ProbeClaim(const ProbeClaim&) = delete;
    ProbeClaim& operator=(const ProbeClaim&) = delete;

    // Releases any earlier claim first.
    Result claim(const char* path);
    void release();

private:
#ifdef _WIN32
    void* mutex = nullptr;
#else
    int fd = -1;
#endif
};
