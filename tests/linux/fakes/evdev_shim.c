/* Preloaded into a process that reads fake evdev devices from a umockdev testbed.
 * Closes what libinput's udev backend needs beyond umockdev's own preload library:
 *  - libudev calls a device initialised only once udevd has written its database
 *    under /run/udev, which umockdev does not redirect: every device is initialised.
 *  - libinput checks that fstat() of the opened node has udev's device number;
 *    umockdev fakes that number for stat() by path only, so the number seen at
 *    open() is remembered per descriptor and given back by fstat().
 *  - tests run as root, which opens any node: a node whose file carries no read
 *    permission is refused with EACCES, as the kernel refuses a user without access.
 *  - the program must only ever read devices: opening one for writing is refused
 *    (EACCES), and grabbing one (EVIOCGRAB) aborts the process.
 * Must come before libumockdev-preload.so in LD_PRELOAD: each call here goes on to
 * umockdev's, which redirects the path into the testbed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <string.h>
#include <linux/input.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

struct udev_device;

int udev_device_get_is_initialized(struct udev_device* device) {
    (void)device;
    return 1;
}

enum { MAX_FDS = 1024 };
static dev_t node_numbers[MAX_FDS]; /* 0: not an evdev node of the testbed */
static pthread_mutex_t numbers_lock = PTHREAD_MUTEX_INITIALIZER;

static int is_evdev_node(const char* path) { return path != NULL && strncmp(path, "/dev/input/event", 16) == 0; }

/* The next definition of a function: umockdev's, or libc's. (POSIX lets dlsym's
 * object pointer stand for a function; ISO C has no conversion between the two.) */
typedef void (*function)(void);
static function next_symbol(const char* name) {
    function next;
    void* symbol = dlsym(RTLD_NEXT, name);
    memcpy(&next, &symbol, sizeof next);
    return next;
}

/* Checks the node before it is opened; returns 0, or -1 with errno set. */
static int refuse_unreadable(const char* path, int flags, dev_t* number) {
    struct stat st;
    if ((flags & O_ACCMODE) != O_RDONLY) {
        errno = EACCES;
        return -1;
    }
    if (stat(path, &st) != 0) return -1; /* umockdev's stat: the faked node */
    if ((st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) == 0) {
        errno = EACCES;
        return -1;
    }
    *number = st.st_rdev;
    return 0;
}

static void remember(int fd, dev_t number) {
    if (fd < 0 || fd >= MAX_FDS) return;
    pthread_mutex_lock(&numbers_lock);
    node_numbers[fd] = number;
    pthread_mutex_unlock(&numbers_lock);
}

static dev_t remembered(int fd) {
    if (fd < 0 || fd >= MAX_FDS) return 0;
    pthread_mutex_lock(&numbers_lock);
    const dev_t number = node_numbers[fd];
    pthread_mutex_unlock(&numbers_lock);
    return number;
}

typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);

static int open_node(const char* name, int dirfd, const char* path, int flags, mode_t mode) {
    dev_t number = 0;
    if (is_evdev_node(path) && refuse_unreadable(path, flags, &number) != 0) return -1;
    int fd;
    if (dirfd == -1) {
        const open_fn next = (open_fn)next_symbol(name);
        fd = next(path, flags, mode);
    } else {
        const openat_fn next = (openat_fn)next_symbol(name);
        fd = next(dirfd, path, flags, mode);
    }
    if (fd >= 0) remember(fd, number);
    return fd;
}

static mode_t mode_argument(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_node("open", -1, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_node("open64", -1, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_node("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_node("openat64", dirfd, path, flags, mode);
}

int close(int fd) {
    remember(fd, 0);
    int (*next)(int) = (int (*)(int))next_symbol("close");
    return next(fd);
}

static int answer_fstat(const char* name, int fd, struct stat* st) {
    int (*next)(int, struct stat*) = (int (*)(int, struct stat*))next_symbol(name);
    const int result = next(fd, st);
    const dev_t number = remembered(fd);
    if (result == 0 && number != 0) {
        st->st_rdev = number;
        st->st_mode = (st->st_mode & ~S_IFMT) | S_IFCHR;
    }
    return result;
}

int fstat(int fd, struct stat* st) { return answer_fstat("fstat", fd, st); }

int fstat64(int fd, struct stat64* st) { return answer_fstat("fstat64", fd, (struct stat*)st); }

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (request == EVIOCGRAB && remembered(fd) != 0) abort();
    int (*next)(int, unsigned long, ...) = (int (*)(int, unsigned long, ...))next_symbol("ioctl");
    return next(fd, request, argument);
}
