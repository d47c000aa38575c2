// SPDX-License-Identifier: GPL-3.0-or-later
// The alignments of -n in worker processes: starting them, capturing their
// output, writing it in input order and ending on their failures. One file,
// longer than most, because these steps share the workers' state and each
// failure path must see all of it.
#define _GNU_SOURCE
#include "corvexa/ramulo/fasttree/engineworkers.h"

#include "corvexa/ramulo/fasttree/engineoutput.h"
#include "corvexa/ramulo/fasttree/enginethreads.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

/* What a captured write was meant for. A record for a channel with
   lineSprs set holds the numbers of the SPR line instead of text; one on
   channelSprs holds a finished worker's SPR count. */
enum { channelOut = 1, channelErr = 2, channelLog = 3, channelTree = 4 };
enum { lineSprs = 0x40, channelSprs = 0x7f };

/* A stretch of output in input order: the reader's own between two forks, or
   one worker's. Records are a channel byte, a 32-bit length and the bytes,
   kept in the reader's memory; a worker's come through a pipe. Neither is a
   file, so a file size limit (RLIMIT_FSIZE, as batch systems set) holds only
   where the output is written out, as in the serial run. */
typedef struct
{
    char *bytes;
    size_t size, capacity;
    int fd;       /* a worker's pipe until its end of file, else -1 */
    pid_t worker; /* 0 for the reader's own */
    int ended;
    int status;
} Segment;

/* A worker's own open of a file that the reader has open for reading. */
typedef struct
{
    int fd, copy, descriptorFlags;
} Reopened;

/* Alignments per worker that may be analysed ahead of the one written next. */
enum { waitingLimit = 4 };

static Segment *segments;
static int segmentCount, segmentCapacity, firstSegment;
static int active, inWorker, workerLimit, workerThreads, running;
static int captureFd = -1; /* in a worker: the write end of its pipe */
static long sprsBefore;    /* of the workers written out so far */
static pid_t reader;
static FILE *realOut, *realErr, *realTree, *realLog;
static FILE **mainTree, **mainLog;
static FILE *captureOut, *captureErr, *captureTree, *captureLog;
static struct sigaction callerChild;
static int childChanged;

static void failWith(int status) __attribute__((noreturn));
static void failCapture(int error) __attribute__((noreturn));

static int writeAll(int fd, const void *data, size_t size)
{
    const char *bytes = data;
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        bytes += n;
        size -= (size_t)n;
    }
    return 0;
}

static int append(Segment *s, const void *data, size_t size)
{
    if (s->capacity - s->size < size) {
        size_t capacity = s->capacity > 0 ? s->capacity : 4096;
        while (capacity - s->size < size) {
            if (capacity > SIZE_MAX / 2) {
                errno = ENOMEM;
                return -1;
            }
            capacity *= 2;
        }
        char *grown = realloc(s->bytes, capacity);
        if (grown == NULL)
            return -1;
        s->bytes = grown;
        s->capacity = capacity;
    }
    memcpy(s->bytes + s->size, data, size);
    s->size += size;
    return 0;
}

/* Output that cannot be kept must not end as a run that succeeded. */
static void record(int channel, const char *data, size_t size)
{
    unsigned char header[5];
    header[0] = (unsigned char)channel;
    const uint32_t length = (uint32_t)size;
    memcpy(header + 1, &length, sizeof length);
    int failed;
    if (inWorker) {
        failed =
            writeAll(captureFd, header, sizeof header) != 0 || writeAll(captureFd, data, size) != 0;
    } else {
        Segment *own = &segments[firstSegment + segmentCount - 1];
        failed = append(own, header, sizeof header) != 0 || append(own, data, size) != 0;
    }
    if (failed)
        failCapture(errno);
}

static ssize_t captureWrite(void *cookie, const char *data, size_t size)
{
    if (size > UINT32_MAX) {
        errno = EFBIG;
        return -1;
    }
    record((int)(intptr_t)cookie, data, size);
    return (ssize_t)size;
}

static FILE *openCapture(int channel)
{
    cookie_io_functions_t io = {NULL, captureWrite, NULL, NULL};
    FILE *file = fopencookie((void *)(intptr_t)channel, "w", io);
    if (file != NULL)
        setvbuf(file, NULL, _IONBF, 0);
    return file;
}

/* Makes room for `count` more segments at the queue's end. */
static int ensureRoom(int count)
{
    if (firstSegment + segmentCount + count <= segmentCapacity)
        return 0;
    if (firstSegment > 0) {
        memmove(segments, segments + firstSegment, sizeof *segments * (size_t)segmentCount);
        firstSegment = 0;
        if (segmentCount + count <= segmentCapacity)
            return 0;
    }
    const int capacity = 2 * (segmentCapacity + count);
    Segment *grown = realloc(segments, sizeof *segments * (size_t)capacity);
    if (grown == NULL)
        return -1;
    segments = grown;
    segmentCapacity = capacity;
    return 0;
}

/* Only after ensureRoom(). */
static void push(int fd, pid_t worker)
{
    Segment *s = &segments[firstSegment + segmentCount++];
    memset(s, 0, sizeof *s);
    s->fd = fd;
    s->worker = worker;
}

static void release(Segment *s)
{
    if (s->fd >= 0)
        close(s->fd);
    s->fd = -1;
    free(s->bytes);
    s->bytes = NULL;
    s->size = s->capacity = 0;
}

/* With SIGCHLD ignored (nohup-like wrappers and some daemons leave it so, and
   exec keeps it), the kernel reaps the workers itself and their statuses are
   lost; waitpid() only fails. The default disposition keeps them. */
static void keepWorkerStatuses(void)
{
    struct sigaction now;
    if (sigaction(SIGCHLD, NULL, &now) != 0)
        return;
    if (now.sa_handler != SIG_IGN && (now.sa_flags & SA_NOCLDWAIT) == 0)
        return;
    callerChild = now;
    if (now.sa_handler == SIG_IGN)
        now.sa_handler = SIG_DFL;
    now.sa_flags &= ~SA_NOCLDWAIT;
    childChanged = sigaction(SIGCHLD, &now, NULL) == 0;
}

static void restoreStreams(void)
{
    ramulo_engine_output_stdout = realOut;
    ramulo_engine_output_stderr = realErr;
    *mainTree = realTree;
    if (mainLog != NULL && *mainLog != NULL)
        *mainLog = realLog;
    active = 0;
    if (childChanged)
        sigaction(SIGCHLD, &callerChild, NULL);
    childChanged = 0;
}

/* Writes a finished segment out to the streams it was meant for. */
static void replay(const Segment *s)
{
    const char *bytes = s->bytes;
    size_t at = 0;
    while (at + 5 <= s->size) {
        const int channel = (unsigned char)bytes[at];
        uint32_t length;
        memcpy(&length, bytes + at + 1, sizeof length);
        at += 5;
        if (length > s->size - at)
            break;
        const int stream = channel == channelSprs ? channelSprs : channel & ~lineSprs;
        FILE *target = stream == channelOut   ? realOut
                       : stream == channelErr ? realErr
                       : stream == channelLog ? realLog
                                              : realTree;
        long numbers[3] = {0, 0, 0};
        if (channel == channelSprs || (channel & lineSprs) != 0)
            memcpy(numbers, bytes + at, length < sizeof numbers ? length : sizeof numbers);
        if (channel == channelSprs)
            sprsBefore += numbers[0];
        else if ((channel & lineSprs) != 0 && target != NULL)
            fprintf(target, "NNI: %ld SPR: %ld ML-NNI: %ld\n", numbers[0], sprsBefore + numbers[1],
                    numbers[2]);
        else if (target != NULL && length > 0)
            fwrite(bytes + at, 1, length, target);
        at += length;
    }
}

/* Writes out every finished segment at the front, in order. */
static void drain(void)
{
    while (segmentCount > 0 && segments[firstSegment].ended) {
        Segment s = segments[firstSegment];
        firstSegment++;
        segmentCount--;
        replay(&s);
        release(&s);
        if (s.worker != 0 && !(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0))
            failWith(s.status);
    }
}

/* Waits for a worker whose output is complete. */
static void reap(Segment *s)
{
    int status;
    pid_t got;
    while ((got = waitpid(s->worker, &status, 0)) < 0 && errno == EINTR) {
    }
    if (got < 0) {
        /* Without its status, its output cannot be trusted to be whole. */
        fprintf(realErr, "Cannot wait for worker process %ld: %s\n", (long)s->worker,
                strerror(errno));
        status = W_EXITCODE(1, 0);
    }
    s->ended = 1;
    s->status = status;
    running--;
}

/* Takes what a worker has written so far; 0 once it has closed its pipe. */
static int collect(Segment *s)
{
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = read(s->fd, chunk, sizeof chunk);
        if (n > 0) {
            if (append(s, chunk, (size_t)n) != 0)
                failCapture(errno);
            continue;
        }
        if (n == 0) {
            close(s->fd);
            s->fd = -1;
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 1;
        failCapture(errno);
    }
}

/* Waits until a worker has written more or ended, then drains. */
static void waitAny(void)
{
    struct pollfd watched[RAMULO_MAX_BLOCKS];
    int owners[RAMULO_MAX_BLOCKS];
    int count = 0;
    for (int i = firstSegment; i < firstSegment + segmentCount && count < RAMULO_MAX_BLOCKS; i++) {
        Segment *s = &segments[i];
        if (s->worker == 0 || s->ended)
            continue;
        watched[count].fd = s->fd;
        watched[count].events = POLLIN;
        owners[count++] = i;
    }
    if (count == 0)
        return;
    while (poll(watched, (nfds_t)count, -1) < 0 && errno == EINTR) {
    }
    for (int i = 0; i < count; i++) {
        Segment *s = &segments[owners[i]];
        if (watched[i].revents != 0 && collect(s) == 0)
            reap(s);
    }
    drain();
}

static void failWith(int status)
{
    /* The serial run would have ended here: nothing after this worker's
       output is written, and the other workers end with it. */
    for (int i = firstSegment; i < firstSegment + segmentCount; i++) {
        Segment *s = &segments[i];
        if (s->worker != 0 && !s->ended) {
            kill(s->worker, SIGKILL);
            int ignored;
            while (waitpid(s->worker, &ignored, 0) < 0 && errno == EINTR) {
            }
            s->ended = 1;
            running--;
        }
        release(s);
    }
    segmentCount = 0;
    restoreStreams();
    if (WIFEXITED(status))
        ramulo_engine_output_end(WEXITSTATUS(status));
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : SIGABRT;
    ramulo_engine_output_flush();
    struct sigaction plain;
    memset(&plain, 0, sizeof plain);
    plain.sa_handler = SIG_DFL;
    sigaction(signal, &plain, NULL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, NULL);
    raise(signal);
    _exit(128 + signal);
}

static void failCapture(int error)
{
    FILE *messages = active || inWorker ? realErr : ramulo_engine_output_stderr;
    fprintf(messages, "Cannot keep the output of one alignment: %s\n", strerror(error));
    if (inWorker)
        _exit(1);
    failWith(W_EXITCODE(1, 0));
}

static void dropReopened(Reopened *list, int count)
{
    for (int i = 0; i < count; i++)
        close(list[i].copy);
    free(list);
}

/* Forked descriptors share one file offset. A worker that reads a file the
   reader opened (the starting tree of -intree1, read again for every
   alignment) would move another worker's place in it, so each worker gets
   its own open of every regular file open for reading, at the same place.
   Returns -1 where that cannot be done. */
static int reopenReadFiles(Reopened **list, int *count)
{
    *list = NULL;
    *count = 0;
    DIR *dir = opendir("/proc/self/fd");
    if (dir == NULL)
        return -1;
    int capacity = 0;
    int failed = 0;
    const struct dirent *entry;
    /* All descriptors first: the copies opened below would join the list. */
    while (!failed && (entry = readdir(dir)) != NULL) {
        char *end = NULL;
        const long fd = strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == dirfd(dir))
            continue;
        const int flags = fcntl((int)fd, F_GETFL);
        struct stat status;
        if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY || fstat((int)fd, &status) != 0 ||
            !S_ISREG(status.st_mode))
            continue;
        if (*count == capacity) {
            capacity = capacity > 0 ? 2 * capacity : 8;
            Reopened *grown = realloc(*list, sizeof **list * (size_t)capacity);
            if (grown == NULL) {
                failed = 1;
                break;
            }
            *list = grown;
        }
        (*list)[*count].fd = (int)fd;
        (*list)[*count].copy = -1;
        (*list)[*count].descriptorFlags = fcntl((int)fd, F_GETFD);
        ++*count;
    }
    closedir(dir);
    for (int i = 0; i < *count && !failed; i++) {
        Reopened *r = &(*list)[i];
        char path[64];
        snprintf(path, sizeof path, "/proc/self/fd/%d", r->fd);
        r->copy = open(path, O_RDONLY | O_CLOEXEC);
        const off_t at = lseek(r->fd, 0, SEEK_CUR);
        if (r->copy < 0 || (at > 0 && lseek(r->copy, at, SEEK_SET) != at))
            failed = 1;
    }
    if (failed) {
        for (int i = 0; i < *count; i++)
            if ((*list)[i].copy >= 0)
                close((*list)[i].copy);
        free(*list);
        *list = NULL;
        *count = 0;
        return -1;
    }
    return 0;
}

/* In the worker: its own opens take the shared ones' places. */
static int takeReopened(Reopened *list, int count)
{
    for (int i = 0; i < count; i++) {
        const int cloexec = list[i].descriptorFlags >= 0 && (list[i].descriptorFlags & FD_CLOEXEC);
        if (dup3(list[i].copy, list[i].fd, cloexec ? O_CLOEXEC : 0) < 0)
            return -1;
    }
    dropReopened(list, count);
    return 0;
}

int ramulo_workers_start(int alignments, FILE **out, FILE **log)
{
    if (alignments < 2 || inWorker || active)
        return 0;
    const int threads = ramulo_engine_threads();
    if (threads < 2)
        return 0;
    workerLimit = threads < alignments ? threads : alignments;
    if (workerLimit > RAMULO_MAX_BLOCKS)
        workerLimit = RAMULO_MAX_BLOCKS;
    workerThreads = threads / workerLimit;

    /* A system without /proc cannot give the workers their own file offsets. */
    if (access("/proc/self/fd", R_OK) != 0)
        return 0;
    captureOut = captureOut ? captureOut : openCapture(channelOut);
    captureErr = captureErr ? captureErr : openCapture(channelErr);
    captureTree = captureTree ? captureTree : openCapture(channelTree);
    captureLog = captureLog ? captureLog : openCapture(channelLog);
    if (!captureOut || !captureErr || !captureTree || !captureLog || ensureRoom(1) != 0)
        return 0;
    push(-1, 0);
    keepWorkerStatuses();
    realOut = ramulo_engine_output_stdout;
    realErr = ramulo_engine_output_stderr;
    realTree = *out;
    realLog = log != NULL ? *log : NULL;
    mainTree = out;
    mainLog = log;
    ramulo_engine_output_stdout = captureOut;
    ramulo_engine_output_stderr = captureErr;
    /* A tree written to standard output keeps its place among the rest. */
    *out = realTree == realOut ? captureOut : captureTree;
    if (log != NULL && *log != NULL)
        *log = captureLog;
    reader = getpid();
    active = 1;
    return 1;
}

/* The workers whose output is not yet written out, ended or not. */
static int unwritten(void)
{
    int count = 0;
    for (int i = firstSegment; i < firstSegment + segmentCount; i++)
        count += segments[i].worker != 0;
    return count;
}

int ramulo_workers_fork(void)
{
    if (!active)
        return -1;
    /* Behind a slow alignment, the ones after it would finish and wait in
       memory to be written out, as many as the input holds: the reader
       reads on only while few are waiting. */
    while (running >= workerLimit || unwritten() >= waitingLimit * workerLimit)
        waitAny();
    int channel[2] = {-1, -1};
    Reopened *own = NULL;
    int ownCount = 0;
    pid_t pid = -1;
    if (ensureRoom(2) == 0 && pipe2(channel, O_CLOEXEC) == 0 &&
        reopenReadFiles(&own, &ownCount) == 0)
        pid = fork();
    if (pid == 0) {
        inWorker = 1;
        active = 0;
        /* Ends with the reader, even when the reader is killed. */
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != reader)
            _exit(1);
        close(channel[0]);
        captureFd = channel[1];
        if (takeReopened(own, ownCount) != 0)
            failCapture(errno);
        ramulo_engine_threads_forked();
        ramulo_engine_set_threads(workerThreads);
        return 0;
    }
    dropReopened(own, ownCount);
    if (channel[1] >= 0)
        close(channel[1]);
    if (pid < 0) {
        /* No worker: finish what the workers have, then carry on serially. */
        if (channel[0] >= 0)
            close(channel[0]);
        ramulo_workers_finish();
        return -1;
    }
    /* Read while other workers are waited for; a larger pipe stalls a worker
       with much output less often while the reader reads on. */
    fcntl(channel[0], F_SETFL, O_NONBLOCK);
    fcntl(channel[0], F_SETPIPE_SZ, 1 << 20);
    segments[firstSegment + segmentCount - 1].ended = 1; /* the reader's segment so far */
    push(channel[0], pid);
    running++;
    push(-1, 0);
    drain();
    return 1;
}

void ramulo_workers_done(long sprs)
{
    record(channelSprs, (const char *)&sprs, sizeof sprs);
    _exit(0);
}

void ramulo_workers_spr_line(FILE *file, long nnis, long sprs, long mlNnis)
{
    const int stream = file == captureOut   ? channelOut
                       : file == captureErr ? channelErr
                       : file == captureLog ? channelLog
                                            : channelTree;
    const long numbers[3] = {nnis, sprs, mlNnis};
    record(stream | lineSprs, (const char *)numbers, sizeof numbers);
}

long ramulo_workers_sprs(void)
{
    return sprsBefore;
}

int ramulo_workers_in_worker(void)
{
    return inWorker;
}

void ramulo_workers_finish(void)
{
    if (!active)
        return;
    /* The reader's own last segment is complete. */
    if (segmentCount > 0 && segments[firstSegment + segmentCount - 1].worker == 0)
        segments[firstSegment + segmentCount - 1].ended = 1;
    while (running > 0)
        waitAny();
    drain();
    restoreStreams();
}

void ramulo_workers_exit(int status)
{
    /* A worker's output is already captured, and it must not run the
       program's code that it shares with the process it was forked from. */
    if (inWorker)
        _exit(status);
    /* The serial run would have written what came before the failure. */
    if (status != 0)
        ramulo_workers_finish();
    ramulo_engine_output_end(status);
}

void ramulo_workers_assert_fail(const char *assertion, const char *file, unsigned int line,
                                const char *function)
{
    fprintf(ramulo_engine_output_stderr, "%s: %s:%u: %s%sAssertion `%s' failed.\n",
            ramulo_engine_output_program(), file, line, function ? function : "",
            function ? ": " : "", assertion);
    ramulo_workers_finish();
    ramulo_engine_output_flush();
    abort();
}
