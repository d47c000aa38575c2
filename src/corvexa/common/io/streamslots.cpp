// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/io/streamslots.h"

#include "corvexa/common/error.h"
#include "corvexa/common/io/textstream.h"

namespace corvexa::io {

StreamSlots::StreamSlots(TextStream *out, TextStream *err, TextStream *in)
    : _out(out), _err(err), _in(in)
{
}

TextStream **StreamSlots::find(const QString &name) const
{
    auto *self = const_cast<StreamSlots *>(this);
    if (name == QLatin1String("stdout"))
        return &self->_out;
    if (name == QLatin1String("stderr"))
        return &self->_err;
    if (name == QLatin1String("stdin"))
        return &self->_in;
    throw attributeError(QStringLiteral("no stream slot %1").arg(name));
}

TextStream *StreamSlots::slot(const QString &name) const
{
    return *find(name);
}

void StreamSlots::setSlot(const QString &name, TextStream *stream)
{
    *find(name) = stream;
}

namespace {
// The process's own descriptors; never closed by us.
FdStream &fdStream(int fd)
{
    static FdStream in(0, false), out(1, false), err(2, false);
    return fd == 0 ? in : fd == 1 ? out : err;
}

class Forwarder : public TextStream
{
public:
    explicit Forwarder(const char *name) : _name(QLatin1String(name)) {}
    void write(QByteArrayView text) override { target()->write(text); }
    void flush() override { target()->flush(); }

private:
    TextStream *target() const { return standardStreams().slot(_name); }
    QString _name;
};
} // namespace

StreamSlots &standardStreams()
{
    static StreamSlots streams(&fdStream(1), &fdStream(2), &fdStream(0));
    return streams;
}

TextStream &standardOutput()
{
    static Forwarder out("stdout");
    return out;
}

TextStream &standardError()
{
    static Forwarder err("stderr");
    return err;
}

} // namespace corvexa::io
