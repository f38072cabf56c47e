/* Preloaded into the program to stand in for file systems whose locking differs from a
 * local one's. Built as it is: flock fails with EBADF on a descriptor not open for
 * writing, as on an NFS mount, where flock becomes a byte-range lock. Built with
 * -DNO_LOCKS: every lock fails with ENOLCK, as on a mount without a lock service. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/file.h>
#include <unistd.h>

static int is_lock_command(int cmd) {
    return cmd == F_SETLK || cmd == F_SETLKW || cmd == F_GETLK || cmd == F_OFD_SETLK ||
           cmd == F_OFD_SETLKW || cmd == F_OFD_GETLK;
}

static int forward(const char* name, int fd, int cmd, void* arg) {
    int (*real)(int, int, ...) = (int (*)(int, int, ...))dlsym(RTLD_NEXT, name);
    return real(fd, cmd, arg);
}

int flock(int fd, int operation) {
#ifdef NO_LOCKS
    (void)fd;
    (void)operation;
    errno = ENOLCK;
    return -1;
#else
    int (*real)(int, int) = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
    int flags = fcntl(fd, F_GETFL);
    if ((operation & LOCK_EX) && flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    return real(fd, operation);
#endif
}

static int shim_fcntl(const char* name, int fd, int cmd, void* arg) {
#ifdef NO_LOCKS
    if (is_lock_command(cmd)) {
        errno = ENOLCK;
        return -1;
    }
#else
    (void)is_lock_command;
#endif
    return forward(name, fd, cmd, arg);
}

int fcntl(int fd, int cmd, ...) {
    va_list args;
    va_start(args, cmd);
    void* arg = va_arg(args, void*);
    va_end(args);
    return shim_fcntl("fcntl", fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...) {
    va_list args;
    va_start(args, cmd);
    void* arg = va_arg(args, void*);
    va_end(args);
    return shim_fcntl("fcntl64", fd, cmd, arg);
}

int lockf(int fd, int cmd, off_t len) {
#ifdef NO_LOCKS
    (void)fd;
    (void)cmd;
    (void)len;
    errno = ENOLCK;
    return -1;
#else
    int (*real)(int, int, off_t) = (int (*)(int, int, off_t))dlsym(RTLD_NEXT, "lockf");
    return real(fd, cmd, len);
#endif
}
