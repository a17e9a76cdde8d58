#pragma once

// Keeps other processes off a probe while this one has it open. Two programs talking to one
// probe interleave their commands and break each other's work, so the second one must be
// refused before it sends anything.
//
// On Linux the claim is an exclusive advisory lock (flock) on the probe's device node: it
// belongs to the process, and the kernel drops it when the node is closed or the process ends,
// even by a crash, so no claim outlives its owner. Where the path is no openable node (other
// platforms, other hidapi back ends) nothing is claimed.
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
    int fd = -1;
};
