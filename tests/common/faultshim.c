/* SPDX-License-Identifier: GPL-3.0-or-later */
/* Loaded with LD_PRELOAD into a program under test, it makes the system call
   named by RAMULO_FAULT fail or kill the process at the worst moment, where
   no real fault can be summoned on demand:
     kill-at-rename   SIGKILL at the rename that ends a save
     kill-at-sync     SIGKILL at the sync before it
     no-threads       every thread creation fails with EAGAIN
     sweep-at-birth   no unnamed files (O_TMPFILE), as on FUSE and NFS; and
                      as a save is about to lock its named side file, the
                      same command runs to its end, as a second save of the
                      same file that sweeps the folder */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int faultIs(const char *name)
{
    const char *fault = getenv("RAMULO_FAULT");
    return fault && strcmp(fault, name) == 0;
}

int renameat(int oldFolder, const char *oldName, int newFolder, const char *newName)
{
    if (faultIs("kill-at-rename"))
        raise(SIGKILL);
    int (*real)(int, const char *, int, const char *) =
        (int (*)(int, const char *, int, const char *))dlsym(RTLD_NEXT, "renameat");
    return real(oldFolder, oldName, newFolder, newName);
}

int fdatasync(int fd)
{
    if (faultIs("kill-at-sync"))
        raise(SIGKILL);
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    return real(fd);
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *),
                   void *argument)
{
    if (faultIs("no-threads"))
        return EAGAIN;
    int (*real)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *) =
        (int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *))dlsym(
            RTLD_NEXT, "pthread_create");
    return real(thread, attributes, start, argument);
}

int openat(int folder, const char *name, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (faultIs("sweep-at-birth") && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    int (*real)(int, const char *, int, ...) =
        (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, "openat");
    return real(folder, name, flags, mode);
}

/* This process's own command line, run once more without the fault. */
static void runAgain(void)
{
    static char line[65536];
    char *argv[256];
    const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    const ssize_t size = fd >= 0 ? read(fd, line, sizeof line - 1) : -1;
    if (fd >= 0)
        close(fd);
    if (size <= 0)
        return;
    int count = 0;
    for (char *at = line; at < line + size && count < 255; at += strlen(at) + 1)
        argv[count++] = at;
    argv[count] = NULL;
    const pid_t pid = fork();
    if (pid == 0) {
        unsetenv("RAMULO_FAULT");
        execv("/proc/self/exe", argv);
        _exit(127);
    }
    int status;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

int flock(int fd, int operation)
{
    if (faultIs("sweep-at-birth") && operation == LOCK_EX) {
        char link[64], target[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(link, target, sizeof target - 1);
        if (n > 0) {
            target[n] = '\0';
            if (strstr(target, ".ramulo-") != NULL)
                runAgain();
        }
    }
    int (*real)(int, int) = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
    return real(fd, operation);
}
