// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/io/redirect.h"

#include "corvexa/common/io/streamslots.h"
#include "corvexa/common/io/textstream.h"

namespace corvexa::io {

Redirect::Redirect(StreamSlots &module, const QString &stream, const Destination &dest,
                   const QString &mode)
    : _module(module), _name(stream), _previous(module.slot(stream)), _inForce(_previous)
{
    TextStream *target = nullptr;
    if (const auto *path = std::get_if<QString>(&dest)) {
        _file = std::make_unique<FileStream>(*path, mode);
        target = _file.get();
    } else if (const auto *s = std::get_if<TextStream *>(&dest)) {
        target = *s;
    }
    if (!target)
        return;
    if (_previous)
        _previous->flush();
    _module.setSlot(_name, target);
    _inForce = target;
    _replaced = true;
}

Redirect::~Redirect()
{
    if (!_replaced)
        return;
    try {
        _inForce->flush();
    } catch (...) {
        // Restoring the slot matters more than a failed flush on the way out.
    }
    _module.setSlot(_name, _previous);
    if (_file)
        _file->close();
}

} // namespace corvexa::io
