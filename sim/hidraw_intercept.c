/* Part of libhidapi-sim.so: the enumerated paths ("/dev/hidraw-vexlo-sim", "...-sim2", ...)
 * behave like hidraw nodes for the descriptor queries a host makes on Linux: open() gives a descriptor on which
 * ioctl HIDIOCGRDESCSIZE, HIDIOCGRDESC, HIDIOCGRAWINFO, HIDIOCGRAWNAME and HIDIOCGRAWPHYS
 * answer for the simulated probe
 * behind that path. Every other path and descriptor goes to the C library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/hidraw.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#define SIM_PATH "/dev/hidraw-vexlo-sim"
#define MAX_SIM_FDS 16
/* This counts the terminator: isSimPath refuses longer paths, so a path of up to 63 characters is
   stored whole. */
#define MAX_SIM_PATH 64
#define BUS_USB_TYPE 0x03

/* A negative result is taken here to mean that no probe is behind path; any other result is used
   as the descriptor's length. isSimPath passes no buffer because it needs only that answer. */
int vexlo_sim_report_descriptor(const char* path, unsigned char* buf, size_t len);
int vexlo_sim_socket_of_path(const char* path, char* buf, size_t len);

/* Only the path is kept, not the descriptor bytes, so each ioctl asks for the probe's present
   state. */
struct SimFd
{
    int fd;
    char path[MAX_SIM_PATH];
};

/* The first simCount entries are in use, in no particular order. simLock guards both the array and
   the count. */
static struct SimFd simFds[MAX_SIM_FDS];
static int simCount;
static pthread_mutex_t simLock = PTHREAD_MUTEX_INITIALIZER;

/* The C library's own functions are reached through these types, with addresses looked up by
   dlsym. */
typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);
typedef int (*close_fn)(int);
typedef int (*ioctl_fn)(int, unsigned long, ...);

/* Copies the device path fd was opened on into path; 0 when fd is not one of ours. */
static int simPathOfFd(int fd, char* path)
{
    int found = 0;
    pthread_mutex_lock(&simLock);
    for (int i = 0; i < simCount; ++i)
        if (simFds[i].fd == fd) {
            /* The caller gets its own copy because close() may move entries as soon as the lock is
               released. */
            memcpy(path, simFds[i].path, MAX_SIM_PATH);
            found = 1;
        }
    pthread_mutex_unlock(&simLock);
    return found;
}

/* Returns -1 when there is no socket path or its folder cannot be opened, and openSim then falls
   back. "/run/a/s.sock" gives length 6 and the folder "/run/a", "/s.sock" gives "/", and a bare
   "s.sock" gives ".". */
static int openSocketFolder(open_fn realOpen, const char* path)
{
    char socketPath[PATH_MAX];
    if (vexlo_sim_socket_of_path(path, socketPath, sizeof socketPath) != 0)
        return -1;
    char folder[PATH_MAX];
    const char* slash = strrchr(socketPath, '/');
    size_t length = slash ? (size_t)(slash - socketPath) : 0;
    if (slash && length == 0)
        length = 1; /* the socket lies in the root folder */
    if (slash)
        memcpy(folder, socketPath, length);
    else
        folder[length++] = '.';
    folder[length] = '\0';
    /* A folder can't be opened for writing, so it is opened read-only whatever flags the host
       passed. */
    return realOpen(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

/* The descriptor stands for the probe's node. A host that locks its node (flock) to keep other
 * processes off the probe must meet the same lock in every process served by the same daemon,
 * and never one of another daemon: the descriptor is therefore one on the folder of the daemon's
 * socket (each daemon has a folder of its own), and /dev/null without a daemon. */
static int openSim(const char* path)
{
    /* RTLD_NEXT finds the definition that follows this library in the search order, so these opens
       do not pass through the wrapper below. */
    static open_fn realOpen;
    if (!realOpen)
        realOpen = (open_fn)dlsym(RTLD_NEXT, "open");
    int fd = openSocketFolder(realOpen, path);
    if (fd < 0)
        fd = realOpen("/dev/null", O_RDWR | O_CLOEXEC);
    /* errno is still the one set by the failed open, so the host sees a normal error. */
    if (fd < 0)
        return -1;
    pthread_mutex_lock(&simLock);
    if (simCount < MAX_SIM_FDS) {
        simFds[simCount].fd = fd;
        /* strncpy adds no terminator when the source fills the space, hence the explicit zero on
           the last byte. */
        strncpy(simFds[simCount].path, path, MAX_SIM_PATH - 1);
        simFds[simCount].path[MAX_SIM_PATH - 1] = 0;
        ++simCount;
    }
    pthread_mutex_unlock(&simLock);
    return fd;
}

/* A path the library enumerates now: its probe answers for its descriptor. */
static int isSimPath(const char* path)
{
    /* The cheap text tests come first, so ordinary paths never cause a probe query. The prefix
       test also lets numbered names such as "...-sim2" through, and the query then decides whether
       a probe is really there. */
    return path && strncmp(path, SIM_PATH, strlen(SIM_PATH)) == 0 && strlen(path) < MAX_SIM_PATH &&
           vexlo_sim_report_descriptor(path, NULL, 0) >= 0;
}

/* Each expansion has its own static pointer and looks up its own name, so open64 forwards to the
   library's open64 and not to open. For a simulated path the flags and mode play no part. */
#define OPEN_WRAPPER(name)                                                                                             \
    int name(const char* path, int flags, ...)                                                                         \
    {                                                                                                                  \
        static open_fn real;                                                                                           \
        va_list ap;                                                                                                    \
        va_start(ap, flags);                                                                                           \
        mode_t mode = (mode_t)va_arg(ap, int);                                                                         \
        va_end(ap);                                                                                                    \
        if (isSimPath(path))                                                                                           \
            return openSim(path);                                                                                      \
        if (!real)                                                                                                     \
            real = (open_fn)dlsym(RTLD_NEXT, #name);                                                                   \
        return real(path, flags, mode);                                                                                \
    }

/* dirfd is ignored for a simulated path: such a path begins with "/", and openat gives dirfd no
   meaning for absolute paths. */
#define OPENAT_WRAPPER(name)                                                                                           \
    int name(int dirfd, const char* path, int flags, ...)                                                              \
    {                                                                                                                  \
        static openat_fn real;                                                                                         \
        va_list ap;                                                                                                    \
        va_start(ap, flags);                                                                                           \
        mode_t mode = (mode_t)va_arg(ap, int);                                                                         \
        va_end(ap);                                                                                                    \
        if (isSimPath(path))                                                                                           \
            return openSim(path);                                                                                      \
        if (!real)                                                                                                     \
            real = (openat_fn)dlsym(RTLD_NEXT, #name);                                                                 \
        return real(dirfd, path, flags, mode);                                                                         \
    }

/* Programs built for large files may call the 64 names, so each entry point needs its own wrapper
   to be caught. */
OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)
OPENAT_WRAPPER(openat)
OPENAT_WRAPPER(openat64)

int __open_2(const char* path, int flags) { return open(path, flags, 0); }
/* Fortified glibc builds can call this name when no mode is given. Going through open64 above
   gives simulated paths the same treatment. */
int __open64_2(const char* path, int flags) { return open64(path, flags, 0); }

/* The entry is removed before the number is released. In the other order, another thread could be
   handed the same number by open() and lose its new entry here. */
int close(int fd)
{
    static close_fn real;
    if (!real)
        real = (close_fn)dlsym(RTLD_NEXT, "close");
    pthread_mutex_lock(&simLock);
    for (int i = 0; i < simCount; ++i)
        if (simFds[i].fd == fd) {
            /* The last entry fills the gap: with three entries, removing the first moves the third
               into slot 0 and leaves a count of 2. Removing the last one copies it onto itself. */
            simFds[i] = simFds[--simCount];
            break;
        }
    pthread_mutex_unlock(&simLock);
    return real(fd);
}

/* Returns the number of bytes copied, counting the terminator if it fits. "vexlo-sim" needs 10
   bytes; with room for 4, "vexl" is copied without a terminator and 4 is returned. */
static int copyText(void* arg, size_t len, const char* text)
{
    size_t n = strlen(text) + 1;
    if (n > len)
        n = len;
    memcpy(arg, text, n);
    return (int)n;
}

int ioctl(int fd, unsigned long request, ...)
{
    static ioctl_fn real;
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    char path[MAX_SIM_PATH];
    if (!simPathOfFd(fd, path)) {
        if (!real)
            real = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
        return real(fd, request, arg);
    }
    unsigned char desc[HID_MAX_DESCRIPTOR_SIZE];
    /* The probe is asked on each call, so one that has gone away gives ENODEV for any request on
       its descriptor. */
    int size = vexlo_sim_report_descriptor(path, desc, sizeof desc);
    if (size < 0) {
        errno = ENODEV;
        return -1;
    }
    if (request == HIDIOCGRDESCSIZE) {
        *(int*)arg = size;
        return 0;
    }
    if (request == HIDIOCGRDESC) {
        struct hidraw_report_descriptor* d = arg;
        /* The caller sets size to the number of bytes it wants. value holds
           HID_MAX_DESCRIPTOR_SIZE bytes, so a larger wish is refused before the copy. */
        if (d->size > HID_MAX_DESCRIPTOR_SIZE) {
            errno = EINVAL;
            return -1;
        }
        /* The smaller length wins: a wish for 10 bytes of a 33-byte descriptor copies 10, and a
           wish for 64 copies 33. The size field stays as the caller set it. */
        memcpy(d->value, desc, d->size < (unsigned)size ? d->size : (unsigned)size);
        return 0;
    }
    if (request == HIDIOCGRAWINFO) {
        struct hidraw_devinfo* info = arg;
        info->bustype = BUS_USB_TYPE;
        info->vendor = 0;
        info->product = 0;
        return 0;
    }
    /* These requests carry the caller's buffer length inside the request number, so
       HIDIOCGRAWNAME(64) and HIDIOCGRAWNAME(256) differ as values. Comparing only type and number
       matches both, and the length is then taken from the size bits. */
    if (_IOC_TYPE(request) == 'H' && _IOC_NR(request) == _IOC_NR(HIDIOCGRAWNAME(0)))
        return copyText(arg, _IOC_SIZE(request), "vexlo-sim");
    if (_IOC_TYPE(request) == 'H' && _IOC_NR(request) == _IOC_NR(HIDIOCGRAWPHYS(0)))
        return copyText(arg, _IOC_SIZE(request), "vexlo-sim/probe");
    errno = EINVAL;
    return -1;
}
