// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/* Read before the engine's source (-include). The system headers come first so that the engine's own #includes of them
   are no-ops and the renames below reach only the engine's code. */

#include <assert.h>
#include <stdio.h>
#include <stdlib.h>

#include "corvexa/ramulo/fasttree/engineinput.h"
#include "corvexa/ramulo/fasttree/engineoutput.h"
#include "corvexa/ramulo/fasttree/engineopenmp.h"
#include "corvexa/ramulo/fasttree/enginethreads.h"
#include "corvexa/ramulo/fasttree/engineworkers.h"

/* Every byte the engine writes passes through the module's two slots. */
#undef stdout
#undef stderr
#define stdout ramulo_engine_output_stdout
#define stderr ramulo_engine_output_stderr
#define printf(...) fprintf(ramulo_engine_output_stdout, __VA_ARGS__)
#define vprintf(format, args) vfprintf(ramulo_engine_output_stdout, format, args)
#define putchar(c) fputc(c, ramulo_engine_output_stdout)
#define puts(text) ramulo_engine_output_puts(text)
#define perror(text) ramulo_engine_output_perror(text)

/* Every file the engine reads, and standard input, may come compressed. The
   files it writes go through the output unit, so that a full disk under -out
   does not pass for a tree written. */
#undef stdin
#define stdin ramulo_engine_input_stdin()
#define fopen(name, mode) ramulo_engine_input_fopen(name, mode)
#define fclose(file) ramulo_engine_output_fclose(file)

/* exit(0) hands control back to the module; any other status ends the
   process once the workers' output and the slots are flushed. */
#define exit(status) ramulo_workers_exit(status)

/* A failed assertion reports through the stderr slot before aborting. */
#define __assert_fail ramulo_workers_assert_fail

#define main ramulo_fasttree_main
