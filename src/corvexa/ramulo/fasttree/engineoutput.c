// SPDX-License-Identifier: GPL-3.0-or-later
#define _GNU_SOURCE
#include "corvexa/ramulo/fasttree/engineoutput.h"

#include <errno.h>
#include <fcntl.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

FILE *ramulo_engine_output_stdout = NULL;
FILE *ramulo_engine_output_stderr = NULL;

static ramulo_engine_output_writer sinkWrite;
static ramulo_engine_output_flusher sinkFlush;
static jmp_buf finished;
static int running = 0;
static const char *programName = "fasttree";

/* The engine is compiled for baseline x86-64, so its floating-point code is
   legacy SSE. Code that uses 256-bit registers and leaves without vzeroupper
   (Qt's qHash of a string is one, run before main by a QHash insert) leaves
   their upper halves marked in use; on many Intel processors every legacy SSE
   instruction then carries a false dependency on them, and the engine ran up
   to 2.5 times slower. vzeroupper marks them clean again; it is needed
   wherever control enters the engine's code: at its start and on the way back
   from each write, which runs C++ and Qt. */
static void clearUpperRegisters(void)
{
#if defined(__x86_64__)
    static int hasAvx = -1;
    if (hasAvx < 0)
        hasAvx = __builtin_cpu_supports("avx") != 0;
    if (hasAvx)
        __asm__ volatile("vzeroupper");
#endif
}

void ramulo_engine_output_connect(ramulo_engine_output_writer write,
                                  ramulo_engine_output_flusher flush)
{
    sinkWrite = write;
    sinkFlush = flush;
}

static ssize_t writeChannel(void *cookie, const char *data, size_t size)
{
    if (sinkWrite == NULL)
        return (ssize_t)size;
    const ssize_t written = sinkWrite((int)(intptr_t)cookie, data, size);
    clearUpperRegisters();
    return written;
}

FILE *ramulo_engine_output_open(int channel)
{
    cookie_io_functions_t io = {NULL, writeChannel, NULL, NULL};
    FILE *file = fopencookie((void *)(intptr_t)channel, "w", io);
    if (file == NULL)
        abort();
    /* No buffer: each fprintf of the engine reaches the channel as one
       write, in order across the two streams. */
    setvbuf(file, NULL, _IONBF, 0);
    return file;
}

int ramulo_engine_output_call(int (*main)(int, char **), int argc, char **argv)
{
    if (ramulo_engine_output_stdout == NULL) {
        ramulo_engine_output_stdout = ramulo_engine_output_open(1);
        ramulo_engine_output_stderr = ramulo_engine_output_open(2);
    }
    if (argc > 0)
        programName = argv[0];
    /* The engine leaves only through exit(); exit(0) jumps back here. Only C
       frames lie between, so nothing needs unwinding. */
    if (setjmp(finished) != 0) {
        running = 0;
        return 0;
    }
    running = 1;
    clearUpperRegisters();
    const int status = main(argc, argv);
    running = 0;
    return status;
}

const char *ramulo_engine_output_program(void)
{
    return programName;
}

void ramulo_engine_output_end(int status)
{
    if (status == 0 && running)
        longjmp(finished, 1);
    /* The caller learns of a failure from the exit status alone; finish the
       output first, but run no exit handlers or destructors of a process
       whose other threads may be busy. */
    ramulo_engine_output_flush();
    _exit(status);
}

void ramulo_engine_output_flush(void)
{
    fflush(NULL);
    if (sinkFlush != NULL)
        sinkFlush();
}

int ramulo_engine_output_puts(const char *text)
{
    return fprintf(ramulo_engine_output_stdout, "%s\n", text) < 0 ? EOF : 0;
}

void ramulo_engine_output_perror(const char *text)
{
    const char *reason = strerror(errno);
    if (text != NULL && *text != '\0')
        fprintf(ramulo_engine_output_stderr, "%s: %s\n", text, reason);
    else
        fprintf(ramulo_engine_output_stderr, "%s\n", reason);
}

/* A file the engine opened for writing (its -out and -log): by name, and
   with the first error of a write to it. Through a cookie, because stdio
   forgets that error once the failed buffer is dropped, and fclose() then
   succeeds. */
typedef struct {
    int fd;
    int error;
    char *name;
} WrittenFile;

static ssize_t writeFile(void *cookie, const char *data, size_t size)
{
    WrittenFile *file = cookie;
    size_t done = 0;
    while (done < size) {
        const ssize_t wrote = write(file->fd, data + done, size - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (file->error == 0)
                file->error = wrote < 0 ? errno : EIO;
            return done > 0 ? (ssize_t)done : -1;
        }
        done += (size_t)wrote;
    }
    return (ssize_t)size;
}

/* The file's end: reports its first error, which ramulo_engine_output_fclose
   reads back through `closedError`. */
static int closedError;
static char *closedName;

static int closeFile(void *cookie)
{
    WrittenFile *file = cookie;
    /* NFS reports a failed write back as late as this. */
    if (close(file->fd) != 0 && file->error == 0 && errno != EINTR)
        file->error = errno;
    closedError = file->error;
    closedName = file->name;
    free(file);
    return closedError != 0 ? -1 : 0;
}

FILE *ramulo_engine_output_fopen(const char *name, const char *mode)
{
    int flags;
    if (strcmp(mode, "w") == 0)
        flags = O_WRONLY | O_CREAT | O_TRUNC;
    else if (strcmp(mode, "a") == 0)
        flags = O_WRONLY | O_CREAT | O_APPEND;
    else
        return fopen(name, mode);
    WrittenFile *file = calloc(1, sizeof *file);
    char *copy = strdup(name);
    if (file == NULL || copy == NULL) {
        free(file);
        free(copy);
        return fopen(name, mode);
    }
    file->fd = open(name, flags | O_CLOEXEC, 0666);
    if (file->fd < 0) {
        const int error = errno;
        free(file);
        free(copy);
        errno = error;
        return NULL;
    }
    file->name = copy;
    const cookie_io_functions_t io = {NULL, writeFile, NULL, closeFile};
    FILE *stream = fopencookie(file, mode, io);
    if (stream == NULL) {
        close(file->fd);
        free(file);
        free(copy);
        return NULL;
    }
    return stream;
}

int ramulo_engine_output_fclose(FILE *file)
{
    closedError = 0;
    closedName = NULL;
    const int closed = fclose(file);
    if (closedName == NULL)
        return closed;
    char *name = closedName;
    closedName = NULL;
    if (closedError != 0) {
        /* The engine ignores this, and would end with status 0 and a tree
           that is not there. In its words for a file it cannot open. */
        fprintf(ramulo_engine_output_stderr, "Cannot write to %s: %s\n", name,
                strerror(closedError));
        free(name);
        ramulo_engine_output_end(1);
    }
    free(name);
    return closed;
}
