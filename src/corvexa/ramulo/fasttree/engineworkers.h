// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/* Several alignments at once (the engine's -n): the engine's process reads
   the alignments in order and forks a worker process for the analysis of
   each, up to one per thread. The workers' output and the reader's own is
   captured in order (in the reader's memory, a worker's through a pipe: no
   files) and written out in input order, so the
   trees and the log are those of the serial run. The engine keeps global
   state, hence processes rather than threads. */

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Starts capturing if `alignments` alignments should be spread over worker
   processes; *out and *log are the engine's tree and log streams (*log may be
   NULL), replaced by captures until ramulo_workers_finish(). Returns 1 if
   workers are on, else 0 and nothing changed. */
int ramulo_workers_start(int alignments, FILE **out, FILE **log);

/* Forks the worker for the alignment just read. Returns 0 in the worker, 1 in
   the reader, which goes on with the next alignment, and -1 where no worker
   could be made: the reader has then written everything out, restored its
   streams and analyses this alignment and the rest itself. */
int ramulo_workers_fork(void);

/* In a worker: its alignment is done, after `sprs` SPR moves. */
__attribute__((noreturn)) void ramulo_workers_done(long sprs);

/* The engine's count of SPR moves, unlike its other counts, runs on from one
   alignment to the next, and the log shows it. A worker writes that line with
   its own count, and it is completed with the earlier workers' counts when it
   is written out. */
void ramulo_workers_spr_line(FILE *file, long nnis, long sprs, long mlNnis);

/* The SPR moves of all workers so far, for a reader that goes on serially. */
long ramulo_workers_sprs(void);

/* 1 in a worker process. */
int ramulo_workers_in_worker(void);

/* The engine's exit(): in a worker, ends it at once; in the reader, writes
   out the workers' output first where the engine failed. */
__attribute__((noreturn)) void ramulo_workers_exit(int status);

/* The engine's abort on a failed assertion, after the output before it. */
__attribute__((noreturn)) void ramulo_workers_assert_fail(const char *assertion, const char *file,
                                                          unsigned int line, const char *function);

/* In the reader: waits for every worker and writes all output out in order,
   and gives the streams back. A worker that failed ends the reader the same
   way, after the output before it. Nothing happens without workers. */
void ramulo_workers_finish(void);

#ifdef __cplusplus
}
#endif
