#include "probe/probe_claim.h"

#ifdef _WIN32
#include <QCryptographicHash>
#include <QString>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(__linux__)
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#ifdef _WIN32
namespace {

// One name per probe path, in the namespace of every session; a digest, since device paths
// hold backslashes (which a name may not) and may be longer than a name.
QString claimName(const char* path)
{
    const QByteArray digest = QCryptographicHash::hash(QByteArray(path), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("Global\\Vexlo.probe.") + QString::fromLatin1(digest);
}

}  // namespace
#endif

ProbeClaim::~ProbeClaim() { release(); }

ProbeClaim::Result ProbeClaim::claim(const char* path)
{
    release();
#ifdef _WIN32
    const std::wstring name = claimName(path).toStdWString();
    HANDLE created = CreateMutexW(nullptr, FALSE, name.c_str());
    const DWORD error = GetLastError();
    if (created == nullptr)  // there already, made by a user whose object this one may not open
        return error == ERROR_ACCESS_DENIED ? Result::Busy : Result::NotClaimable;
    if (error == ERROR_ALREADY_EXISTS) {
        CloseHandle(created);
        return Result::Busy;
    }
    mutex = created;
    return Result::Claimed;
#elif defined(__linux__)
    // Read-only is enough for the lock; the node is never read through this descriptor.
    const int node = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (node < 0)
        return Result::NotClaimable;
    if (::flock(node, LOCK_EX | LOCK_NB) != 0) {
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
#ifdef _WIN32
    if (mutex != nullptr)
        CloseHandle(mutex);
    mutex = nullptr;
#else
#ifdef __linux__
    if (fd >= 0)
        ::close(fd);
#endif
    fd = -1;
#endif
}
