// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/* How FastTree's parallel (OpenMP) build names itself, and how its libgomp
   reads OMP_NUM_THREADS. The engine is always compiled without OpenMP, whose
   rounding would change the trees; called by a parallel build's name, it
   still prints that build's banner, so a pipeline that reads the banner finds
   what it looks for. The bottom of the glue beside engineoutput: it calls
   none of the others. */

#ifdef __cplusplus
extern "C" {
#endif

/* The thread count libgomp would give omp_get_max_threads() in this process:
   the first number of OMP_NUM_THREADS, else the processors in the affinity
   mask. */
int ramulo_openmp_max_threads(void);

/* libgomp's reading of `text` as OMP_NUM_THREADS: a comma-separated list of
   positive numbers, of which the first is the thread count. That number, or
   0 where libgomp does not take `text` and warns about it on standard error
   as it loads. Every reading of OMP_NUM_THREADS in the program is this one. */
unsigned long ramulo_openmp_threads_asked(const char *text);

/* Whether `program`, a name or a path, is one of the parallel build's names:
   fasttreeMP, FastTreeMP, FastTreeDblMP (any name ending in "MP"). */
int ramulo_openmp_parallel_name(const char *program);

/* Whether the file reached through `path`, following its symbolic links, is
   a parallel build: the last link of the chain bears a parallel build's name,
   or the file itself does. */
int ramulo_openmp_reached_parallel(const char *path);

/* Whether this process was started as a parallel build: from the path its
   exec was given, else from `argv0`'s text. Decided once, on the first call
   (the program's start-up makes it, before anything changes the working
   folder). */
int ramulo_openmp_started_as_parallel(const char *argv0);

/* From now on the engine names itself as the parallel build running on
   `threads` threads; 0 names the serial build again. */
void ramulo_openmp_name_build(int threads);

/* What the engine prints after its precision: ", OpenMP (N threads)" as the
   parallel build, "" as the serial one. */
char *ramulo_openmp_string(void);

#ifdef __cplusplus
}
#endif
