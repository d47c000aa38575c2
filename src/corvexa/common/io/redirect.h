// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>
#include <variant>

namespace corvexa::io {

class StreamSlots;
class TextStream;

// Where a redirected slot goes: nowhere new (absent), a file path, or a stream.
using Destination = std::variant<std::monostate, QString, TextStream *>;

// Scoped replacement of one stream slot. While the guard lives, the slot holds
// the destination; on every way out the destination is flushed, the slot gets
// back what it held, and a file opened here is closed. Nest guards to redirect
// several slots: they unwind innermost first.
class Redirect
{
public:
    // An absent destination changes nothing and flushes nothing. A path is
    // opened with mode "w" or "a"; if that fails the error goes to the caller
    // and no slot is touched.
    explicit Redirect(StreamSlots &module, const QString &stream = QStringLiteral("stdout"),
                      const Destination &dest = {}, const QString &mode = QStringLiteral("w"));
    ~Redirect();
    Redirect(const Redirect &) = delete;
    Redirect &operator=(const Redirect &) = delete;

    // The stream in force in the slot while the guard lives.
    TextStream *stream() const { return _inForce; }

private:
    StreamSlots &_module;
    QString _name;
    TextStream *_previous = nullptr;
    TextStream *_inForce = nullptr;
    std::unique_ptr<TextStream> _file;
    bool _replaced = false;
};

} // namespace corvexa::io
