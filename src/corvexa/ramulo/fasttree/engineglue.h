// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/* The seam between the engine's C source and the module. Seen by C and C++;
   holds no macros, so the module's own code never sees the engine's renames. */

#include <stddef.h>
#include <stdio.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The engine's standard streams: unbuffered stdio handles whose every write
   goes at once to the stream in the module's slot (channel 1 or 2). */
extern FILE *ramulo_fasttree_stdout;
extern FILE *ramulo_fasttree_stderr;

/* Runs the engine's renamed main. Returns 0 when the engine finished with
   exit(0); any other exit ends the process with that status. */
int ramulo_fasttree_run(int argc, char **argv);

/* The x86-64 level of the engine build that ramulo_fasttree_run() runs: 3
   where the processor has x86-64-v3 and that build is compiled in, else 1.
   ramulo_fasttree_use_baseline(1) keeps to the baseline build, so that tests
   and benchmarks can compare the two on one processor. */
int ramulo_fasttree_level(void);
void ramulo_fasttree_use_baseline(int yes);

/* The engine's exit(), abort on a failed assertion, puts() and perror(). */
__attribute__((noreturn)) void ramulo_fasttree_exit(int status);
__attribute__((noreturn)) void ramulo_fasttree_assert_fail(const char *assertion, const char *file,
                                                           unsigned int line, const char *function);
int ramulo_fasttree_puts(const char *text);
void ramulo_fasttree_perror(const char *text);

/* Provided by the module: hands one engine write to the slot's stream, and
   flushes both slots before the process ends. Never throw. */
ssize_t ramulo_fasttree_write(int channel, const char *data, size_t size);
void ramulo_fasttree_flush(void);

#ifdef __cplusplus
}
#endif
