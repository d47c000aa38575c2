// SPDX-License-Identifier: GPL-3.0-or-later
#define _GNU_SOURCE
#include "corvexa/ramulo/fasttree/engineglue.h"

#include "corvexa/ramulo/fasttree/enginethreads.h"
#include "corvexa/ramulo/fasttree/engineworkers.h"

#include <errno.h>
#include <malloc.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

FILE *ramulo_fasttree_stdout = NULL;
FILE *ramulo_fasttree_stderr = NULL;

/* The engine's main, renamed by the forced include. */
int ramulo_fasttree_main(int argc, char **argv);
#ifdef RAMULO_ENGINE_X86_64_V3
/* The same engine compiled for x86-64-v3, used where the processor has it. */
int ramulo_fasttree_main_v3(int argc, char **argv);
#endif

static int baselineOnly = 0;
static jmp_buf finished;
static int running = 0;
static const char *programName = "fasttree";

/* The engine allocates and frees a profile (positions x codes) for nearly
   every likelihood it computes. With glibc's sliding thresholds, those of a
   protein alignment of a few hundred kilobytes are returned to the kernel and
   faulted back in again and again, the more so in a helper thread's arena
   (a quarter of a two-thread protein run). Keeping freed memory up to these
   sizes costs a few megabytes of peak memory at most; the blocks of large
   alignments beyond them are handed back as before. The engine runs once per
   process, so the setting outlives it harmlessly. */
static void keepFreedMemory(void)
{
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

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

static ssize_t writeChannel(void *cookie, const char *data, size_t size)
{
    const ssize_t written = ramulo_fasttree_write((int)(intptr_t)cookie, data, size);
    clearUpperRegisters();
    return written;
}

static FILE *openChannel(int channel)
{
    cookie_io_functions_t io = {NULL, writeChannel, NULL, NULL};
    FILE *file = fopencookie((void *)(intptr_t)channel, "w", io);
    if (file == NULL)
        abort();
    /* No buffer: each fprintf of the engine reaches the slot as one write,
       in order across the two streams. */
    setvbuf(file, NULL, _IONBF, 0);
    return file;
}

int ramulo_fasttree_level(void)
{
#ifdef RAMULO_ENGINE_X86_64_V3
    if (!baselineOnly && __builtin_cpu_supports("x86-64-v3"))
        return 3;
#endif
    return 1;
}

void ramulo_fasttree_use_baseline(int yes)
{
    baselineOnly = yes;
}

int ramulo_fasttree_run(int argc, char **argv)
{
    if (ramulo_fasttree_stdout == NULL) {
        ramulo_fasttree_stdout = openChannel(1);
        ramulo_fasttree_stderr = openChannel(2);
    }
    if (argc > 0)
        programName = argv[0];
    keepFreedMemory();
    /* The engine leaves only through exit(); exit(0) jumps back here. Only C
       frames lie between, so nothing needs unwinding. */
    if (setjmp(finished) != 0) {
        running = 0;
        ramulo_engine_threads_stop();
        return 0;
    }
    int (*engineMain)(int, char **) = ramulo_fasttree_main;
#ifdef RAMULO_ENGINE_X86_64_V3
    if (ramulo_fasttree_level() == 3)
        engineMain = ramulo_fasttree_main_v3;
#endif
    running = 1;
    clearUpperRegisters();
    const int status = engineMain(argc, argv);
    running = 0;
    ramulo_engine_threads_stop();
    if (status != 0)
        ramulo_fasttree_exit(status);
    return 0;
}

void ramulo_fasttree_exit(int status)
{
    /* A worker's output is already captured, and it must not run the
       program's code that it shares with the process it was forked from. */
    if (ramulo_workers_in_worker())
        _exit(status);
    if (status == 0 && running)
        longjmp(finished, 1);
    /* The serial run would have written what came before the failure. */
    ramulo_workers_finish();
    /* The caller learns of a failure from the exit status alone; finish the
       output first, but run no exit handlers or destructors of a process
       whose other threads may be busy. */
    fflush(NULL);
    ramulo_fasttree_flush();
    _exit(status);
}

void ramulo_fasttree_assert_fail(const char *assertion, const char *file, unsigned int line,
                                 const char *function)
{
    fprintf(ramulo_fasttree_stderr, "%s: %s:%u: %s%sAssertion `%s' failed.\n", programName, file,
            line, function ? function : "", function ? ": " : "", assertion);
    ramulo_workers_finish();
    fflush(NULL);
    ramulo_fasttree_flush();
    abort();
}

int ramulo_fasttree_puts(const char *text)
{
    return fprintf(ramulo_fasttree_stdout, "%s\n", text) < 0 ? EOF : 0;
}

void ramulo_fasttree_perror(const char *text)
{
    const char *reason = strerror(errno);
    if (text != NULL && *text != '\0')
        fprintf(ramulo_fasttree_stderr, "%s: %s\n", text, reason);
    else
        fprintf(ramulo_fasttree_stderr, "%s\n", reason);
}
