// SPDX-License-Identifier: GPL-3.0-or-later
#define _GNU_SOURCE
#include "corvexa/ramulo/fasttree/engineinput.h"

#include "corvexa/ramulo/fasttree/engineoutput.h"
#include "corvexa/ramulo/fasttree/engineworkers.h"

#include <bzlib.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <lzma.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

typedef enum { formatPlain, formatGzip, formatBzip2, formatXz } Format;

static const char *const formatNames[] = {"plain", "gzip", "bzip2", "xz"};

/* The longest look a format needs: bzip2's "BZh", its block size and the
   magic of its first block (or of its end, for no data). */
enum { lookSize = 10 };

static Format formatOf(const unsigned char *head, size_t size)
{
    static const unsigned char xz[] = {0xfd, '7', 'z', 'X', 'Z', 0x00};
    static const unsigned char block[] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
    static const unsigned char end[] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
    if (size >= 3 && head[0] == 0x1f && head[1] == 0x8b && head[2] == 8)
        return formatGzip;
    if (size >= 10 && memcmp(head, "BZh", 3) == 0 && head[3] >= '1' && head[3] <= '9' &&
        (memcmp(head + 4, block, 6) == 0 || memcmp(head + 4, end, 6) == 0))
        return formatBzip2;
    if (size >= sizeof xz && memcmp(head, xz, sizeof xz) == 0)
        return formatXz;
    return formatPlain;
}

/* Whether a byte can begin a compressed format: a plain text needs one byte
   looked at, and a terminal waits for no more than that. */
static int mayBeCompressed(unsigned char first)
{
    return first == 0x1f || first == 'B' || first == 0xfd;
}

typedef struct
{
    char *name; /* as messages give it */
    int fd, ownsFd;
    Format format;
    /* The compressed bytes: the file from `start` on, read with pread so
       that no other reader's offset matters, or all of them in memory where
       the input cannot be read twice (a pipe). */
    off_t start, at;
    unsigned char *memory;
    size_t memorySize;
    /* What the decoder has yet to take. */
    const unsigned char *next;
    size_t avail;
    int inputEnded;
    unsigned char buffer[1 << 16];
    union {
        z_stream gzip;
        bz_stream bzip2;
        lzma_stream xz;
    } stream;
    int decoding; /* within a stream; concatenated streams are one input */
    int finished;
    off_t delivered;
    /* Plain bytes already taken from a pipe to look at it, given back first. */
    unsigned char head[lookSize];
    size_t headSize, headAt;
} Input;

static void fail(const Input *input, const char *format, ...)
    __attribute__((noreturn, format(printf, 2, 3)));

/* A damaged input ends the engine as its own input errors do. */
static void fail(const Input *input, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fprintf(ramulo_engine_output_stderr, "Cannot read %s: ", input->name);
    vfprintf(ramulo_engine_output_stderr, format, args);
    fputc('\n', ramulo_engine_output_stderr);
    va_end(args);
    ramulo_workers_exit(1);
}

static ssize_t readSome(int fd, void *into, size_t size)
{
    ssize_t n;
    while ((n = read(fd, into, size)) < 0 && errno == EINTR) {
    }
    return n;
}

/* Makes at least `wanted` bytes ready where the input holds them. */
static void fillAtLeast(Input *input, size_t wanted)
{
    if (input->memory != NULL) {
        input->next = input->memory + input->at;
        input->avail = input->memorySize - (size_t)input->at;
        return;
    }
    if (input->avail > 0 && input->next != input->buffer)
        memmove(input->buffer, input->next, input->avail);
    input->next = input->buffer;
    while (input->avail < wanted && !input->inputEnded) {
        const ssize_t n = pread(input->fd, input->buffer + input->avail,
                                sizeof input->buffer - input->avail, input->start + input->at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(input, "%s", strerror(errno));
        if (n == 0)
            input->inputEnded = 1;
        input->at += n;
        input->avail += (size_t)n;
    }
}

static void consume(Input *input, size_t size)
{
    input->next += size;
    input->avail -= size;
    if (input->memory != NULL)
        input->at += (off_t)size;
}

static void beginStream(Input *input)
{
    memset(&input->stream, 0, sizeof input->stream);
    int ok = 0;
    switch (input->format) {
    case formatGzip:
        ok = inflateInit2(&input->stream.gzip, 16 + MAX_WBITS) == Z_OK;
        break;
    case formatBzip2:
        ok = BZ2_bzDecompressInit(&input->stream.bzip2, 0, 0) == BZ_OK;
        break;
    case formatXz:
        input->stream.xz = (lzma_stream)LZMA_STREAM_INIT;
        ok = lzma_stream_decoder(&input->stream.xz, UINT64_MAX, 0) == LZMA_OK;
        break;
    case formatPlain:
        break;
    }
    if (!ok)
        fail(input, "not enough memory to read %s data", formatNames[input->format]);
    input->decoding = 1;
}

static void endStream(Input *input)
{
    if (!input->decoding)
        return;
    switch (input->format) {
    case formatGzip:
        inflateEnd(&input->stream.gzip);
        break;
    case formatBzip2:
        BZ2_bzDecompressEnd(&input->stream.bzip2);
        break;
    case formatXz:
        lzma_end(&input->stream.xz);
        break;
    case formatPlain:
        break;
    }
    input->decoding = 0;
}

enum { stepOn, stepEnd };

/* One call of the format's decoder; counts what it took and made, fails on
   damaged data. */
static int step(Input *input, unsigned char *out, size_t size, int last, size_t *took, size_t *made)
{
    const size_t offered = input->avail < UINT_MAX ? input->avail : UINT_MAX;
    const size_t room = size < UINT_MAX ? size : UINT_MAX;
    const char *name = formatNames[input->format];
    int result = stepOn;
    switch (input->format) {
    case formatGzip: {
        z_stream *z = &input->stream.gzip;
        z->next_in = (unsigned char *)input->next;
        z->avail_in = (unsigned)offered;
        z->next_out = out;
        z->avail_out = (unsigned)room;
        const int status = inflate(z, Z_NO_FLUSH);
        *took = offered - z->avail_in;
        *made = room - z->avail_out;
        if (status == Z_STREAM_END)
            result = stepEnd;
        else if (status == Z_MEM_ERROR)
            fail(input, "not enough memory to read %s data", name);
        else if (status != Z_OK && status != Z_BUF_ERROR)
            fail(input, "the %s data are damaged (%s)", name,
                 z->msg != NULL ? z->msg : "invalid data");
        break;
    }
    case formatBzip2: {
        bz_stream *bz = &input->stream.bzip2;
        bz->next_in = (char *)input->next;
        bz->avail_in = (unsigned)offered;
        bz->next_out = (char *)out;
        bz->avail_out = (unsigned)room;
        const int status = BZ2_bzDecompress(bz);
        *took = offered - bz->avail_in;
        *made = room - bz->avail_out;
        if (status == BZ_STREAM_END)
            result = stepEnd;
        else if (status == BZ_MEM_ERROR)
            fail(input, "not enough memory to read %s data", name);
        else if (status != BZ_OK)
            fail(input, "the %s data are damaged (%s)", name,
                 status == BZ_DATA_ERROR ? "a checksum does not match" : "invalid data");
        break;
    }
    case formatXz: {
        lzma_stream *xz = &input->stream.xz;
        xz->next_in = input->next;
        xz->avail_in = offered;
        xz->next_out = out;
        xz->avail_out = room;
        const lzma_ret status = lzma_code(xz, last ? LZMA_FINISH : LZMA_RUN);
        *took = offered - xz->avail_in;
        *made = room - xz->avail_out;
        if (status == LZMA_STREAM_END)
            result = stepEnd;
        else if (status == LZMA_MEM_ERROR || status == LZMA_MEMLIMIT_ERROR)
            fail(input, "not enough memory to read %s data", name);
        else if (status == LZMA_OPTIONS_ERROR)
            fail(input, "the %s data use options this program cannot read", name);
        else if (status != LZMA_OK && status != LZMA_BUF_ERROR)
            fail(input, "the %s data are damaged (%s)", name,
                 status == LZMA_DATA_ERROR ? "corrupt data or a checksum that does not match"
                                           : "invalid data");
        break;
    }
    case formatPlain:
        *took = *made = 0;
        break;
    }
    return result;
}

/* Whether the bytes after a stream begin another of its format; a few bytes
   that begin as one would are taken for one cut short. */
static int anotherStream(const Input *input)
{
    static const unsigned char first[] = {0, 0x1f, 'B', 0xfd};
    if (formatOf(input->next, input->avail) == input->format)
        return 1;
    return input->avail < lookSize && input->next[0] == first[input->format];
}

/* Up to `size` bytes of the data, 0 at their end. A stream may be followed
   by another of its format (as cat and parallel compressors make them), by
   nothing else. */
static size_t decode(Input *input, unsigned char *out, size_t size)
{
    size_t produced = 0;
    while (produced < size && !input->finished) {
        if (!input->decoding) {
            fillAtLeast(input, lookSize);
            if (input->avail == 0) {
                input->finished = 1;
                break;
            }
            if (!anotherStream(input))
                fail(input, "unexpected data after the end of the %s data",
                     formatNames[input->format]);
            beginStream(input);
            continue;
        }
        if (input->avail == 0)
            fillAtLeast(input, 1);
        /* No input will come after what the decoder is offered now. */
        const int last = input->memory != NULL ? input->avail <= UINT_MAX : input->inputEnded;
        size_t took = 0, made = 0;
        const int status = step(input, out + produced, size - produced, last, &took, &made);
        consume(input, took);
        produced += made;
        if (status == stepEnd)
            endStream(input);
        else if (took == 0 && made == 0) {
            if (last)
                fail(input, "the %s data are cut short", formatNames[input->format]);
            fillAtLeast(input, input->avail + 1);
        }
    }
    input->delivered += (off_t)produced;
    return produced;
}

static void restart(Input *input)
{
    endStream(input);
    input->finished = 0;
    input->at = 0;
    input->avail = 0;
    input->next = input->buffer;
    input->inputEnded = 0;
    input->delivered = 0;
}

static ssize_t readDecoded(void *cookie, char *into, size_t size)
{
    return (ssize_t)decode(cookie, (unsigned char *)into, size);
}

/* Only the engine's -intree1 seeks, back to a starting tree's start; any
   place is reached by reading up to it again. */
static int seekDecoded(void *cookie, off64_t *offset, int whence)
{
    Input *input = cookie;
    off_t target = *offset;
    if (whence == SEEK_CUR)
        target += input->delivered;
    if ((whence != SEEK_SET && whence != SEEK_CUR) || target < 0) {
        errno = EINVAL;
        return -1;
    }
    if (target < input->delivered)
        restart(input);
    static unsigned char skipped[1 << 16];
    while (input->delivered < target) {
        const off_t left = target - input->delivered;
        if (decode(input, skipped, left < (off_t)sizeof skipped ? (size_t)left : sizeof skipped) ==
            0)
            break;
    }
    *offset = input->delivered;
    return 0;
}

static void release(Input *input)
{
    endStream(input);
    if (input->ownsFd)
        close(input->fd);
    free(input->memory);
    free(input->name);
    free(input);
}

static int closeInput(void *cookie)
{
    release(cookie);
    return 0;
}

/* A pipe's plain bytes: those taken to look at it, then the rest as read. */
static ssize_t readPassed(void *cookie, char *into, size_t size)
{
    Input *input = cookie;
    if (input->headAt < input->headSize) {
        size_t n = input->headSize - input->headAt;
        n = n < size ? n : size;
        memcpy(into, input->head + input->headAt, n);
        input->headAt += n;
        return (ssize_t)n;
    }
    return readSome(input->fd, into, size);
}

/* All of a pipe's compressed bytes, after those already taken. */
static void takeAll(Input *input, const unsigned char *head, size_t headSize)
{
    size_t capacity = 1 << 20;
    input->memory = malloc(capacity);
    if (input->memory == NULL)
        fail(input, "not enough memory to read %s data", formatNames[input->format]);
    memcpy(input->memory, head, headSize);
    input->memorySize = headSize;
    for (;;) {
        if (input->memorySize == capacity) {
            unsigned char *grown =
                capacity <= SIZE_MAX / 2 ? realloc(input->memory, capacity * 2) : NULL;
            if (grown == NULL)
                fail(input, "not enough memory to read %s data", formatNames[input->format]);
            input->memory = grown;
            capacity *= 2;
        }
        const ssize_t n =
            readSome(input->fd, input->memory + input->memorySize, capacity - input->memorySize);
        if (n < 0)
            fail(input, "%s", strerror(errno));
        if (n == 0)
            break;
        input->memorySize += (size_t)n;
    }
}

static Input *newInput(const char *name, int fd, int ownsFd)
{
    Input *input = calloc(1, sizeof *input);
    char *copy = strdup(name);
    if (input == NULL || copy == NULL) {
        free(input);
        free(copy);
        return NULL;
    }
    input->name = copy;
    input->fd = fd;
    input->ownsFd = ownsFd;
    input->next = input->buffer;
    return input;
}

/* The stream the engine reads from `fd`: `plain` itself where the data are
   not compressed and nothing was taken from them, else a stream of ours.
   NULL where no stream can be made (errno set). */
static FILE *openInput(int fd, int ownsFd, const char *name, FILE *(*plain)(int fd))
{
    unsigned char head[lookSize];
    size_t headSize = 0;
    struct stat status;
    off_t start = -1;
    if (fstat(fd, &status) == 0 && (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)))
        start = lseek(fd, 0, SEEK_CUR);
    if (start >= 0) {
        /* A look that moves nothing. An error is left to the engine's reads. */
        ssize_t n;
        while ((n = pread(fd, head, sizeof head, start)) < 0 && errno == EINTR) {
        }
        headSize = n > 0 ? (size_t)n : 0;
    } else {
        /* A pipe or a terminal gives its bytes once: a look takes them. */
        while (headSize < sizeof head) {
            const ssize_t n =
                readSome(fd, head + headSize, headSize == 0 ? 1 : sizeof head - headSize);
            if (n <= 0)
                break;
            headSize += (size_t)n;
            if (!mayBeCompressed(head[0]))
                break;
        }
    }
    const Format format = formatOf(head, headSize);
    if (format == formatPlain && (start >= 0 || headSize == 0))
        return plain(fd);

    Input *input = newInput(name, fd, ownsFd);
    if (input == NULL)
        return NULL;
    input->format = format;
    cookie_io_functions_t io = {NULL, NULL, NULL, closeInput};
    if (format == formatPlain) {
        memcpy(input->head, head, headSize);
        input->headSize = headSize;
        io.read = readPassed;
    } else {
        if (start >= 0)
            input->start = start;
        else
            takeAll(input, head, headSize);
        /* Damage found while the engine reads would come after trees it
           has written (-n) or never (a PHYLIP file is read only up to its
           last row): all of the data are checked before it reads any. */
        static unsigned char checked[1 << 16];
        while (decode(input, checked, sizeof checked) > 0) {
        }
        restart(input);
        io.read = readDecoded;
        io.seek = seekDecoded;
    }
    FILE *file = fopencookie(input, "r", io);
    if (file == NULL) {
        input->ownsFd = 0;
        release(input);
        return NULL;
    }
    setvbuf(file, NULL, _IOFBF, 1 << 16);
    return file;
}

static FILE *plainFile(int fd)
{
    return fdopen(fd, "r");
}

static FILE *plainStdin(int fd)
{
    (void)fd;
    return stdin;
}

FILE *ramulo_engine_input_fopen(const char *name, const char *mode)
{
    if (strcmp(mode, "r") != 0 && strcmp(mode, "rb") != 0)
        return ramulo_engine_output_fopen(name, mode);
    const int fd = open(name, O_RDONLY);
    if (fd < 0)
        return NULL;
    FILE *file = openInput(fd, 1, name, plainFile);
    if (file == NULL) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

FILE *ramulo_engine_input_stdin(void)
{
    static FILE *input;
    if (input == NULL)
        input = openInput(STDIN_FILENO, 0, "standard input", plainStdin);
    return input != NULL ? input : stdin;
}
