// SPDX-License-Identifier: GPL-3.0-or-later
#define _GNU_SOURCE
#include "corvexa/ramulo/fasttree/engineglue.h"

#include "corvexa/ramulo/fasttree/enginethreads.h"
#include "corvexa/ramulo/fasttree/engineworkers.h"

#include <malloc.h>

/* The engine's main, renamed by the forced include. */
int ramulo_fasttree_main(int argc, char **argv);
#ifdef RAMULO_ENGINE_X86_64_V3
/* The same engine compiled for x86-64-v3, used where the processor has it. */
int ramulo_fasttree_main_v3(int argc, char **argv);
#endif

static int baselineOnly = 0;

/* The engine allocates and frees a profile (positions x codes) for nearly
   every likelihood it computes. With glibc's sliding thresholds, those of a
   protein alignment of a few hundred kilobytes are returned to the kernel and
   faulted back in again and again, the more so in a helper thread's arena
   (a quarter of a two-thread protein run). Keeping freed memory up to these
   sizes costs a few megabytes of peak memory at most; the blocks of large
   alignments beyond them are handed back as before. The engine runs once per
   process, so the setting outlives it harmlessly.
   One arena for every thread: a helper thread's own arena kept the profiles
   it had freed where the main thread could not reuse them, and a second
   thread cost a third more peak memory at 3,000 sequences. The engine's
   small blocks come from each thread's cache without the arena's lock, and
   its large ones are few enough that sharing the lock costs nothing
   measurable. */
static void keepFreedMemory(void)
{
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    mallopt(M_ARENA_MAX, 1);
}

int ramulo_engine_glue_level(void)
{
#ifdef RAMULO_ENGINE_X86_64_V3
    if (!baselineOnly && __builtin_cpu_supports("x86-64-v3"))
        return 3;
#endif
    return 1;
}

void ramulo_engine_glue_use_baseline(int yes)
{
    baselineOnly = yes;
}

int ramulo_engine_glue_run(int argc, char **argv, ramulo_engine_output_writer write,
                           ramulo_engine_output_flusher flush)
{
    ramulo_engine_output_connect(write, flush);
    keepFreedMemory();
    int (*engineMain)(int, char **) = ramulo_fasttree_main;
#ifdef RAMULO_ENGINE_X86_64_V3
    if (ramulo_engine_glue_level() == 3)
        engineMain = ramulo_fasttree_main_v3;
#endif
    const int status = ramulo_engine_output_call(engineMain, argc, argv);
    ramulo_engine_threads_stop();
    if (status != 0)
        ramulo_workers_exit(status);
    return 0;
}
