// SPDX-License-Identifier: GPL-3.0-or-later
#define _GNU_SOURCE
#include "corvexa/ramulo/fasttree/enginethreads.h"

#include "corvexa/ramulo/fasttree/engineopenmp.h"

#include <errno.h>
#include <limits.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

/* Beyond this the engine's loops are too short to share further. */
enum { maxThreads = 64 };

/* Work units (about one multiply-add each) below which a block costs more to
   hand over than it saves: a helper's wake-up and the cache lines it pulls.
   RAMULO_ENGINE_BLOCK_WORK sets another minimum; 1 splits every loop, as the
   tests and the race check do to reach the parallel paths on small inputs. */
enum { defaultBlockWork = 3000 };

static long minBlockWork(void)
{
    static long work;
    if (work == 0) {
        const char *text = getenv("RAMULO_ENGINE_BLOCK_WORK");
        char *end = NULL;
        const long value = text != NULL ? strtol(text, &end, 10) : 0;
        work = text != NULL && end != text && *end == '\0' && value > 0 ? value : defaultBlockWork;
    }
    return work;
}

/* How long an idle helper polls for the next loop before it sleeps. The
   engine's serial stretches between loops are mostly shorter. */
static const long spinNanoseconds = 50 * 1000;

static int threadCount;
/* More threads than processors: a thread that polls then yields its
   processor, which the thread it waits for may need. */
static int oversubscribed;

/* One loop at a time. The ticket packs the loop's generation (upper 32 bits),
   its block count (16 bits) and the next unclaimed block (16 bits), so that a
   claim can only succeed for the loop the claimer read, and the body and
   context are read only after a successful claim, while that loop cannot
   have ended. */
/* On lines of their own: the helpers poll the generation while the caller
   claims blocks and counts them done. */
#define OWN_LINE __attribute__((aligned(64)))
static OWN_LINE _Atomic uint32_t generation;
static OWN_LINE _Atomic uint64_t ticket;
static OWN_LINE _Atomic(ramulo_engine_block) jobBody;
static _Atomic(void *) jobContext;
static OWN_LINE _Atomic int blocksDone;
static OWN_LINE _Atomic int sleepers;
static _Atomic int stopping;
static uint32_t lastGeneration;
static pthread_t helpers[maxThreads];
static int helperCount;
/* Set while this thread runs a block: a loop inside it runs serially there,
   since the pool runs one loop at a time. */
static _Thread_local int insideBlock;

static int affinityCount(void);

/* The test of the pool's stop holds a helper here, between its last look at
   the generation and the futex wait, where a wake-up is easiest to lose. */
#ifdef RAMULO_ENGINE_THREADS_TEST
void ramulo_engine_threads_before_wait(void);
#else
static inline void ramulo_engine_threads_before_wait(void) {}
#endif

static uint64_t packTicket(uint32_t gen, unsigned blocks, unsigned next)
{
    return ((uint64_t)gen << 32) | ((uint64_t)blocks << 16) | next;
}

static void relax(void)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

static long nanosecondsSince(const struct timespec *start)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start->tv_sec) * 1000000000L + (now.tv_nsec - start->tv_nsec);
}

/* Claims and runs blocks of loop `gen` until none is left; returns how many. */
static int runBlocks(uint32_t gen)
{
    int ran = 0;
    for (;;) {
        uint64_t t = atomic_load_explicit(&ticket, memory_order_acquire);
        unsigned next;
        do {
            next = (unsigned)(t & 0xffff);
            if ((uint32_t)(t >> 32) != gen || next >= (unsigned)((t >> 16) & 0xffff))
                return ran;
        } while (!atomic_compare_exchange_weak_explicit(&ticket, &t, t + 1, memory_order_acq_rel,
                                                        memory_order_acquire));
        ramulo_engine_block body = atomic_load_explicit(&jobBody, memory_order_relaxed);
        void *context = atomic_load_explicit(&jobContext, memory_order_relaxed);
        insideBlock = 1;
        body(context, (int)next);
        insideBlock = 0;
        ran++;
        atomic_fetch_add_explicit(&blocksDone, 1, memory_order_release);
    }
}

static void *helperMain(void *unused)
{
    (void)unused;
    uint32_t seen = atomic_load(&generation);
    for (;;) {
        struct timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        int spins = 0;
        uint32_t now;
        while ((now = atomic_load_explicit(&generation, memory_order_acquire)) == seen) {
            if (atomic_load_explicit(&stopping, memory_order_relaxed))
                return NULL;
            relax();
            if ((++spins & 63) != 0)
                continue;
            if (nanosecondsSince(&start) < spinNanoseconds) {
                if (oversubscribed)
                    sched_yield();
                continue;
            }
            /* Registered before the last look, so a loop posted after it
               finds a sleeper to wake. */
            atomic_fetch_add(&sleepers, 1);
            if (atomic_load(&generation) == seen && !atomic_load(&stopping)) {
                ramulo_engine_threads_before_wait();
                syscall(SYS_futex, &generation, FUTEX_WAIT_PRIVATE, seen, NULL, NULL, 0);
            }
            atomic_fetch_sub(&sleepers, 1);
            clock_gettime(CLOCK_MONOTONIC, &start);
        }
        seen = now;
        runBlocks(now);
    }
}

/* Wakes no more sleeping helpers than the loop has blocks for them: on a
   machine of many cores, a short loop leaves the rest asleep. */
static void wakeHelpers(int count)
{
    if (count > 0 && atomic_load(&sleepers) > 0)
        syscall(SYS_futex, &generation, FUTEX_WAKE_PRIVATE, count, NULL, NULL, 0);
}

static void startHelpers(void)
{
    static int started;
    if (started)
        return;
    started = 1;
    oversubscribed = ramulo_engine_threads() > affinityCount();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    /* The loops' frames are small; the default 8 MiB would only reserve
       address space. */
    pthread_attr_setstacksize(&attr, 1 << 20);
    sigset_t all, old;
    sigfillset(&all);
    /* Signals stay with the engine's own thread. */
    pthread_sigmask(SIG_SETMASK, &all, &old);
    for (int i = 0; i + 1 < ramulo_engine_threads(); i++) {
        if (pthread_create(&helpers[helperCount], &attr, helperMain, NULL) != 0)
            break; /* fewer helpers only means less help */
        helperCount++;
    }
    pthread_sigmask(SIG_SETMASK, &old, NULL);
    pthread_attr_destroy(&attr);
}

void ramulo_engine_parallel(int blocks, ramulo_engine_block body, void *context)
{
    if (blocks > 0xffff)
        abort();
    if (blocks <= 1 || ramulo_engine_threads() <= 1 || insideBlock) {
        for (int block = 0; block < blocks; block++)
            body(context, block);
        return;
    }
    startHelpers();
    atomic_store_explicit(&jobBody, body, memory_order_relaxed);
    atomic_store_explicit(&jobContext, context, memory_order_relaxed);
    atomic_store_explicit(&blocksDone, 0, memory_order_relaxed);
    const uint32_t gen = ++lastGeneration;
    atomic_store_explicit(&ticket, packTicket(gen, (unsigned)blocks, 0), memory_order_release);
    atomic_store(&generation, gen);
    wakeHelpers(blocks - 1);
    runBlocks(gen);
    int spins = 0;
    while (atomic_load_explicit(&blocksDone, memory_order_acquire) < blocks) {
        /* A helper is inside a block; it may have been preempted. */
        if ((++spins & 63) != 0 || !oversubscribed)
            relax();
        else
            sched_yield();
    }
}

void ramulo_engine_threads_stop(void)
{
    if (helperCount == 0)
        return;
    atomic_store(&stopping, 1);
    /* A helper may have read `stopping` as 0 and not yet entered FUTEX_WAIT.
       A wake-up alone would reach nobody, and that helper would then sleep
       for ever on a word that still holds the generation it saw. The kernel
       compares the word and queues the waiter in one step, so with the word
       changed first the helper either is queued already, and woken below, or
       finds the new value, returns at once and sees `stopping`. The ticket
       still names the last loop, so that helper claims no block. */
    atomic_store(&generation, ++lastGeneration);
    syscall(SYS_futex, &generation, FUTEX_WAKE_PRIVATE, INT_MAX, NULL, NULL, 0);
    for (int i = 0; i < helperCount; i++)
        pthread_join(helpers[i], NULL);
    helperCount = 0;
}

void ramulo_engine_threads_forked(void)
{
    helperCount = 0;
    atomic_store(&sleepers, 0);
}

/* The smaller CPU quota of this process's cgroup and its ancestors, rounded
   up to whole processors; 0 where none is set. cgroup v2 only: v1's quota is
   rare on the systems this runs on, and a missing cap only costs idle
   helpers. */
static int cgroupQuota(void)
{
    FILE *self = fopen("/proc/self/cgroup", "re");
    if (self == NULL)
        return 0;
    char line[4096];
    char path[4096] = "";
    while (fgets(line, sizeof line, self) != NULL) {
        if (strncmp(line, "0::", 3) == 0) {
            snprintf(path, sizeof path, "%s", line + 3);
            path[strcspn(path, "\n")] = '\0';
            break;
        }
    }
    fclose(self);
    if (path[0] != '/')
        return 0;
    int best = 0;
    for (;;) {
        char file[4200];
        snprintf(file, sizeof file, "/sys/fs/cgroup%s/cpu.max", strcmp(path, "/") == 0 ? "" : path);
        FILE *max = fopen(file, "re");
        if (max != NULL) {
            long long quota = 0, period = 0;
            char first[32] = "";
            if (fscanf(max, "%31s %lld", first, &period) == 2 && strcmp(first, "max") != 0) {
                quota = atoll(first);
                if (quota > 0 && period > 0) {
                    const int cpus = (int)((quota + period - 1) / period);
                    if (best == 0 || cpus < best)
                        best = cpus;
                }
            }
            fclose(max);
        }
        char *slash = strrchr(path, '/');
        if (slash == NULL || strcmp(path, "/") == 0)
            break;
        if (slash == path)
            path[1] = '\0';
        else
            *slash = '\0';
    }
    return best;
}

static int affinityCount(void)
{
    for (int size = 1024; size <= 1 << 20; size *= 2) {
        cpu_set_t *set = CPU_ALLOC(size);
        if (set == NULL)
            return 1;
        const size_t bytes = CPU_ALLOC_SIZE(size);
        if (sched_getaffinity(0, bytes, set) == 0) {
            const int count = CPU_COUNT_S(bytes, set);
            CPU_FREE(set);
            return count > 0 ? count : 1;
        }
        CPU_FREE(set);
        if (errno != EINVAL)
            break;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? (int)online : 1;
}

/* A count from the environment, read as libgomp reads OMP_NUM_THREADS (the
   first number of a list such as "4,2", for nested levels). 0 where there is
   none. */
static int countFrom(const char *text)
{
    const unsigned long count = text != NULL ? ramulo_openmp_threads_asked(text) : 0;
    return count > maxThreads ? maxThreads : (int)count;
}

/* The processors this process may run on: its affinity mask, capped by a
   cgroup CPU quota where one is set. */
static int processorCount(void)
{
    int count = affinityCount();
    const int quota = cgroupQuota();
    if (quota > 0 && quota < count)
        count = quota;
    return count;
}

int ramulo_engine_default_threads(void)
{
    /* Exactly this many, even beyond the processors: the tests and the race
       check run more threads than the machine has, to reach every split. */
    const int exact = countFrom(getenv("RAMULO_ENGINE_THREADS"));
    if (exact > 0)
        return exact;
    /* More threads than processors only take turns, and the trees are the
       same at any count. */
    const int processors = processorCount();
    const int asked = countFrom(getenv("OMP_NUM_THREADS"));
    int count = asked > 0 && asked < processors ? asked : processors;
    return count > maxThreads ? maxThreads : count;
}

int ramulo_engine_threads(void)
{
    if (threadCount == 0)
        threadCount = ramulo_engine_default_threads();
    return threadCount;
}

void ramulo_engine_set_threads(int count)
{
    threadCount = count < 1 ? 1 : count > maxThreads ? maxThreads : count;
}

int ramulo_engine_blocks(int items, int cost)
{
    const int threads = ramulo_engine_threads();
    if (threads <= 1 || items <= 1 || insideBlock)
        return 1;
    const long long work = (long long)items * (cost > 0 ? cost : 1);
    long long blocks = work / minBlockWork();
    /* Twice the threads: a preempted helper then holds up less of the loop. */
    if (blocks > 2LL * threads)
        blocks = 2LL * threads;
    if (blocks > items)
        blocks = items;
    return blocks < 2 ? 1 : (int)blocks;
}

/* Qt's libraries load libgomp (through libb2), which reads its environment
   as it loads, before main. What it finds there changes the process where
   FastTree's own serial build, which links no libgomp, is untouched: it binds
   the first thread to one processor (OMP_PLACES, OMP_PROC_BIND,
   GOMP_CPU_AFFINITY), which every thread, worker and child then inherits;
   prints a block for OMP_DISPLAY_ENV; and complains on standard error about
   any value it cannot take. The program's preinit functions run before any
   library's initialiser, and its constructors after all of them: libgomp's
   variables are hidden in between and then put back as they were, for the
   engine and for the children. Started through a parallel build's name, the
   program leaves them to libgomp: the parallel build links that same
   libgomp, whose words are what it prints. Its binding is still undone: the
   engine's threads are not libgomp's, and bound with the first thread they
   would all share its one processor, where the parallel build spreads its
   threads over the places. */
static char *hiddenTexts[64];
static char hiddenPlaceholder[] = "RAMULO_HIDDEN_FROM_LIBGOMP=";
static int hiddenCount;
static cpu_set_t *startMask;
static size_t startMaskBytes;

static int libgompVariable(const char *entry)
{
    return strncmp(entry, "OMP_", 4) == 0 || strncmp(entry, "GOMP_", 5) == 0 ||
           strncmp(entry, "ACC_", 4) == 0;
}

static void keepStartMask(void)
{
    for (int size = 1024; size <= 1 << 20; size *= 2) {
        cpu_set_t *set = CPU_ALLOC(size);
        if (set == NULL)
            return;
        const size_t bytes = CPU_ALLOC_SIZE(size);
        if (sched_getaffinity(0, bytes, set) == 0) {
            startMask = set;
            startMaskBytes = bytes;
            return;
        }
        CPU_FREE(set);
        if (errno != EINVAL)
            return;
    }
}

static void hideLibgompVariables(int argc, char **argv, char **envp)
{
    (void)argc;
    keepStartMask();
    if (ramulo_openmp_started_as_parallel(argv != NULL ? argv[0] : NULL))
        return;
    for (char **entry = envp; entry != NULL && *entry != NULL; entry++) {
        if (!libgompVariable(*entry))
            continue;
        /* Beyond this many, libgomp sees the rest, as it once saw them all. */
        if (hiddenCount == (int)(sizeof hiddenTexts / sizeof *hiddenTexts))
            break;
        hiddenTexts[hiddenCount++] = *entry;
        *entry = hiddenPlaceholder;
    }
}

__attribute__((constructor)) static void restoreLibgompVariables(void)
{
    /* By the environment as it is now: an initialiser may have moved it. */
    int restored = 0;
    for (char **entry = environ; restored < hiddenCount && entry != NULL && *entry != NULL;
         entry++)
        if (*entry == hiddenPlaceholder)
            *entry = hiddenTexts[restored++];
    hiddenCount = 0;
    if (startMask == NULL)
        return;
    cpu_set_t *now = CPU_ALLOC(startMaskBytes * 8);
    if (now != NULL && sched_getaffinity(0, startMaskBytes, now) == 0 &&
        !CPU_EQUAL_S(startMaskBytes, now, startMask))
        sched_setaffinity(0, startMaskBytes, startMask);
    if (now != NULL)
        CPU_FREE(now);
    CPU_FREE(startMask);
    startMask = NULL;
}

__attribute__((section(".preinit_array"),
               used)) static void (*const hideForLibgomp)(int, char **,
                                                          char **) = hideLibgompVariables;
