// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/* The bottom of the engine's glue: the engine's two output streams, the
   channels behind them, and the way the engine ends. The workers and the
   glue above call down into this unit; it calls none of theirs. Seen by C
   and C++; holds no macros, so the module's own code never sees the engine's
   renames. */

#include <stddef.h>
#include <stdio.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The engine's standard streams: whatever the engine writes to stdout and
   stderr goes through these. They start as ramulo_engine_output_open(1) and
   (2); the workers point them at captures while they run. */
extern FILE *ramulo_engine_output_stdout;
extern FILE *ramulo_engine_output_stderr;

/* Where the channels' bytes go, set by whoever runs the engine: a write
   takes one engine write (channel 1 or 2) and returns its size, or -1 where
   the output failed; a flush finishes both before the process ends. Neither
   may throw. */
typedef ssize_t (*ramulo_engine_output_writer)(int channel, const char *data, size_t size);
typedef void (*ramulo_engine_output_flusher)(void);
void ramulo_engine_output_connect(ramulo_engine_output_writer write,
                                  ramulo_engine_output_flusher flush);

/* An unbuffered stream whose every write goes at once to `channel`. */
FILE *ramulo_engine_output_open(int channel);

/* Calls the engine's main (argv[0] names it in its messages) and returns its
   status, or 0 when it ends with ramulo_engine_output_end(0). */
int ramulo_engine_output_call(int (*main)(int, char **), int argc, char **argv);

/* The name the engine's messages begin with. */
const char *ramulo_engine_output_program(void);

/* Ends the engine: status 0 returns from ramulo_engine_output_call(); any
   other status ends the process once the output is flushed. */
__attribute__((noreturn)) void ramulo_engine_output_end(int status);

/* Flushes every stdio stream and the channels, before the process ends. */
void ramulo_engine_output_flush(void);

/* The engine's fopen() and fclose(). A file opened for writing whose
   output could not all be written ends the engine with status 1 and a
   message naming the file and the cause, as it ends for a file it cannot
   open, where the engine itself would go on as though the tree were there. */
FILE *ramulo_engine_output_fopen(const char *name, const char *mode);
int ramulo_engine_output_fclose(FILE *file);

/* The engine's puts() and perror(). */
int ramulo_engine_output_puts(const char *text);
void ramulo_engine_output_perror(const char *text);

#ifdef __cplusplus
}
#endif
