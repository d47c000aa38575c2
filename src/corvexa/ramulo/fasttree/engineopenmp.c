// SPDX-License-Identifier: GPL-3.0-or-later
#define _GNU_SOURCE
#include "corvexa/ramulo/fasttree/engineopenmp.h"

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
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

static const char *baseName(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash != NULL ? slash + 1 : path;
}

int ramulo_openmp_parallel_name(const char *program)
{
    const char *name = baseName(program);
    const size_t length = strlen(name);
    return length >= 2 && strcmp(name + length - 2, "MP") == 0;
}

static int fastTreeName(const char *name)
{
    static const char *const names[] = {"fasttree",   "FastTree",    "FastTreeDbl",
                                        "fasttreeMP", "FastTreeMP", "FastTreeDblMP"};
    for (size_t i = 0; i < sizeof names / sizeof *names; i++)
        if (strcmp(name, names[i]) == 0)
            return 1;
    return 0;
}

/* Debian's builds are files of their own, and the build that runs is the file
   the exec reached, whatever argv[0] says and through however many links.
   Here the builds are links to one file, so the build reached is the last
   link of the chain, the one that leads to the program's file: for
   `mytree -> fasttreeMP -> ../../bin/ramulo-fasttree` it is fasttreeMP, as
   Debian's `mytree -> /usr/bin/fasttreeMP` runs the parallel build. A file
   that itself bears one of FastTree's names (a copy, a hard link) is its own
   build. The chain starts from the path the exec was given (AT_EXECFN), which
   an empty or made-up argv[0] does not change; argv[0]'s text counts only
   where the kernel did not say. */
int ramulo_openmp_reached_parallel(const char *path)
{
    char current[PATH_MAX];
    char lastLink[PATH_MAX] = "";
    if (path == NULL || snprintf(current, sizeof current, "%s", path) >= (int)sizeof current)
        return 0;
    for (int hop = 0; hop < 40; hop++) {
        char target[PATH_MAX];
        const ssize_t length = readlink(current, target, sizeof target - 1);
        if (length < 0)
            break;
        target[length] = '\0';
        snprintf(lastLink, sizeof lastLink, "%s", baseName(current));
        char next[PATH_MAX];
        const char *slash = strrchr(current, '/');
        const int written =
            target[0] == '/' || slash == NULL
                ? snprintf(next, sizeof next, "%s", target)
                : snprintf(next, sizeof next, "%.*s/%s", (int)(slash - current), current, target);
        if (written < 0 || written >= (int)sizeof next)
            break;
        memcpy(current, next, (size_t)written + 1);
    }
    const char *file = baseName(current);
    if (fastTreeName(file) || lastLink[0] == '\0')
        return ramulo_openmp_parallel_name(file);
    return ramulo_openmp_parallel_name(lastLink);
}

int ramulo_openmp_started_as_parallel(const char *argv0)
{
    static int known = -1;
    if (known < 0) {
        const char *path = (const char *)getauxval(AT_EXECFN);
        known = path != NULL ? ramulo_openmp_reached_parallel(path)
                : argv0 != NULL ? ramulo_openmp_parallel_name(argv0)
                                : 0;
    }
    return known;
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
