// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace corvexa::io {

class TextStream;

// A holder of named stream slots ("stdout", "stderr", and for the process
// also "stdin"). The engine module has one; the process's standard streams,
// as the program's own code uses them, are another. Slots never own streams.
class StreamSlots
{
public:
    StreamSlots(TextStream *out, TextStream *err, TextStream *in = nullptr);

    // Fails with an attribute error for a name that is not a slot.
    TextStream *slot(const QString &name) const;
    void setSlot(const QString &name, TextStream *stream);

    TextStream *out() const { return _out; }
    TextStream *err() const { return _err; }
    TextStream *in() const { return _in; }

private:
    TextStream **find(const QString &name) const;

    TextStream *_out;
    TextStream *_err;
    TextStream *_in;
};

// The process's standard streams as the program's code uses them. They start
// on file descriptors 0, 1 and 2; a runner's child replaces them by its pipe
// streams.
StreamSlots &standardStreams();

// Streams that write to whatever the process's standard output or error slot
// holds at the moment of each write; the engine's slots start with these.
TextStream &standardOutput();
TextStream &standardError();

} // namespace corvexa::io
