// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/* The engine's threads: how many it may use, and a small pool that runs the
   blocks of one loop on them. Seen by the engine's patched C source, the glue
   and the module. The patches split a loop into blocks whose results are
   written per item and combined afterwards in the serial order, so the trees
   do not depend on the thread count. */

#ifdef __cplusplus
extern "C" {
#endif

/* The most blocks ramulo_engine_blocks() makes of one loop. */
#define RAMULO_MAX_BLOCKS 128

/* The processors this process may run on (its affinity mask, capped by a
   cgroup CPU quota where one is set), or fewer where OMP_NUM_THREADS (the
   variable that FastTree's own parallel build and the pipelines around it
   use, read as libgomp reads it) asks for fewer. RAMULO_ENGINE_THREADS, read
   the same way, sets the count exactly, beyond the processors too, for
   tests. At least 1. */
int ramulo_engine_default_threads(void);

/* The threads the engine uses from now on: the default until set. Worker
   processes that each analyse one alignment set their share. */
int ramulo_engine_threads(void);
void ramulo_engine_set_threads(int count);

/* How many blocks a loop of `items` items, each of `cost` units of work,
   should be split into: 1 where the loop is too short to pay for threads, and
   inside a block of another loop. */
int ramulo_engine_blocks(int items, int cost);

/* Runs body(context, block) for every block in [0, blocks), on the calling
   thread and the pool's helpers, and returns when all are done. The caller
   claims blocks alongside the helpers, so it never waits for a helper that
   has not woken up; only for blocks a helper has already begun. Inside a
   block, a nested loop runs serially. A body may use the engine's allocator
   and counters (the counters are atomic) but not its output: its exit() on
   failure ends the process from whichever thread it is on. */
typedef void (*ramulo_engine_block)(void *context, int block);
void ramulo_engine_parallel(int blocks, ramulo_engine_block body, void *context);

/* Ends and joins the helper threads (the engine has finished). */
void ramulo_engine_threads_stop(void);

/* In a child made by fork(): the parent's helper threads do not exist here. */
void ramulo_engine_threads_forked(void);

#ifdef __cplusplus
}
#endif
