// SPDX-License-Identifier: GPL-3.0-or-later
#define _GNU_SOURCE
#include "corvexa/ramulo/fasttree/engineopenmp.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int namedThreads;

/* libgomp counts the calling thread's affinity mask, growing the set until
   the kernel takes it, and falls back on the online processors. */
static int processors(void)
{
    for (int size = 1024; size <= 1 << 20; size *= 2) {
        cpu_set_t *set = CPU_ALLOC(size);
        if (set == NULL)
            break;
        const size_t bytes = CPU_ALLOC_SIZE(size);
        const int failed = pthread_getaffinity_np(pthread_self(), bytes, set);
        const int count = failed ? 0 : CPU_COUNT_S(bytes, set);
        CPU_FREE(set);
        if (!failed && count > 0)
            return count;
        if (failed != EINVAL)
            break;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? (int)online : 1;
}

/* libgomp reads the variable as it loads, before anything sets a locale, so
   its isspace() is the C locale's. */
static int blank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/* As libgomp's parse_unsigned_long_list: each number as strtoul reads it in
   base 10 (a sign included), blanks around it, and above 0 as a long. */
unsigned long ramulo_openmp_threads_asked(const char *text)
{
    unsigned long first = 0;
    for (;;) {
        while (blank(*text))
            text++;
        if (*text == '\0')
            return 0;
        char *end = NULL;
        errno = 0;
        const unsigned long value = strtoul(text, &end, 10);
        if (errno != 0 || (long)value <= 0)
            return 0;
        if (first == 0)
            first = value;
        while (blank(*end))
            end++;
        if (*end == '\0')
            return first;
        if (*end != ',')
            return 0;
        text = end + 1;
    }
}

int ramulo_openmp_readable(const char *text)
{
    return ramulo_openmp_threads_asked(text) != 0;
}

int ramulo_openmp_parallel_name(const char *program)
{
    const char *slash = strrchr(program, '/');
    const char *name = slash != NULL ? slash + 1 : program;
    const size_t length = strlen(name);
    return length >= 2 && strcmp(name + length - 2, "MP") == 0;
}

int ramulo_openmp_max_threads(void)
{
    const char *text = getenv("OMP_NUM_THREADS");
    const unsigned long asked = text != NULL ? ramulo_openmp_threads_asked(text) : 0;
    if (asked > 0)
        return (int)asked; /* truncated as libgomp's int result is */
    return processors();
}

void ramulo_openmp_name_build(int threads)
{
    namedThreads = threads > 0 ? threads : 0;
}

char *ramulo_openmp_string(void)
{
    static char text[64];
    if (namedThreads == 0)
        return "";
    snprintf(text, sizeof text, ", OpenMP (%d threads)", namedThreads);
    return text;
}
