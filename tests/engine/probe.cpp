// SPDX-License-Identifier: GPL-3.0-or-later
//
// Runs the engine once in this process, as a runner's child would, for
// tst_engine. Usage:
//   engine_probe [OPTIONS] raw ARGS...
//   engine_probe [OPTIONS] main FILE [KEY=VALUE...] [-- EXTRA ARGS...]
// Options: --out FILE / --err FILE redirect the module's slot to a file;
// --frames writes each engine write as "<size>:" and its bytes; --failing-out
// puts a stream that refuses every write in the stdout slot; --twice runs the
// engine a second time; --marker prints "returned <code>" on the real standard
// output once the engine has returned. Exits 0 after a return, 3 on an error.

#include "corvexa/common/error.h"
#include "corvexa/common/io/redirect.h"
#include "corvexa/common/io/textstream.h"
#include "corvexa/ramulo/fasttree/fasttree.h"
#include "parametergroups.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

using namespace corvexa;
namespace fasttree = corvexa::ramulo::fasttree;

namespace {

// Keeps the boundaries of the writes it gets.
class FrameStream : public io::TextStream
{
public:
    explicit FrameStream(const QString &path) : _file(path, QStringLiteral("w")) {}
    void write(QByteArrayView text) override
    {
        _file.write(QByteArray::number(text.size()) + ':' + text.toByteArray());
    }

private:
    io::FileStream _file;
};

class FailingStream : public io::TextStream
{
public:
    void write(QByteArrayView) override
    {
        throw Error(Error::Kind::OS, QStringLiteral("[Errno 28] No space left on device"));
    }
};

} // namespace

// No QCoreApplication, as in ramulo-fasttree: its locale set-up would reach
// the engine's output (decimal commas from setlocale; Qt 6.8's warning about
// a locale that is not UTF-8).
int main(int argc, char **argv)
{
    QList<QByteArray> args;
    for (int i = 1; i < argc; ++i)
        args.append(QByteArray(argv[i]));

    std::optional<QString> out, err;
    bool frames = false, failingOut = false, twice = false, marker = false;
    while (!args.isEmpty() && args.first().startsWith("--")) {
        const QByteArray option = args.takeFirst();
        if (option == "--out")
            out = QFile::decodeName(args.takeFirst());
        else if (option == "--err")
            err = QFile::decodeName(args.takeFirst());
        else if (option == "--frames")
            frames = true;
        else if (option == "--failing-out")
            failingOut = true;
        else if (option == "--twice")
            twice = true;
        else if (option == "--marker")
            marker = true;
    }
    const QByteArray mode = args.takeFirst();

    try {
        std::unique_ptr<io::TextStream> outStream, errStream;
        if (failingOut)
            outStream = std::make_unique<FailingStream>();
        else if (out && frames)
            outStream = std::make_unique<FrameStream>(*out);
        else if (out)
            outStream = std::make_unique<io::FileStream>(*out, QStringLiteral("w"));
        if (err && frames)
            errStream = std::make_unique<FrameStream>(*err);
        else if (err)
            errStream = std::make_unique<io::FileStream>(*err, QStringLiteral("w"));

        io::Destination outDest, errDest;
        if (outStream)
            outDest = outStream.get();
        if (errStream)
            errDest = errStream.get();
        io::Redirect toOut(fasttree::streamSlots(), QStringLiteral("stdout"), outDest);
        io::Redirect toErr(fasttree::streamSlots(), QStringLiteral("stderr"), errDest);

        int code = 0;
        for (int run = 0; run < (twice ? 2 : 1); ++run) {
            if (mode == "raw") {
                code = fasttree::raw(args);
            } else {
                QStringList texts;
                for (const QByteArray &arg : std::as_const(args))
                    texts.append(QFile::decodeName(arg));
                const QString file = texts.value(0);
                const qsizetype dashes = texts.indexOf(QStringLiteral("--"));
                const ParameterGroups groups =
                    ParameterGroups::with(texts.mid(1, dashes < 0 ? -1 : dashes - 1));
                const QStringList extra = dashes < 0 ? QStringList{} : texts.mid(dashes + 1);
                fasttree::main(file, extra, groups.sequence, groups.model, groups.topology);
            }
        }
        if (marker) {
            std::printf("returned %d\n", code);
            std::fflush(stdout);
        }
        return 0;
    } catch (const Error &error) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(Error::kindName(error.kind())), error.what());
        return 3;
    }
}
