// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/* The files the engine reads, compressed or not. A file or standard input
   that begins as gzip, bzip2 or xz data does is read through the library of
   its format; anything else reaches the engine as the stream it would have
   had. Above the workers in the glue: a damaged stream ends the engine
   through their exit, its message goes to the output's error stream.
   Included by the forced include alone. */

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The engine's fopen(). Files opened for reading are looked at first; the
   data of a compressed one are checked to their end before the engine sees
   any, so that a damaged stream ends the engine (exit 1, a message naming
   the file) before it has written anything. Other modes go to fopen(). */
FILE *ramulo_engine_input_fopen(const char *name, const char *mode);

/* The engine's stdin, read the same way. */
FILE *ramulo_engine_input_stdin(void);

#ifdef __cplusplus
}
#endif
