// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/ramulo/gui/main/runlog.h"

#include "corvexa/common/widgets/widgets/texteditlogger.h"

#include <QMetaObject>

namespace corvexa::ramulo::gui {

RunLog::RunLog(widgets::TextEditLogger *view, QObject *parent) : QObject(parent), _view(view) {}

void RunLog::close()
{
    _closed = true;
}

void RunLog::finish()
{
    show(_out.finish());
    show(_err.finish());
}

void RunLog::show(const QString &text)
{
    if (_closed || !_view || text.isEmpty())
        return;
    _view->append(text);
}

void RunLog::Channel::write(QByteArrayView bytes)
{
    const QString text = _decoder.decode(bytes);
    if (text.isEmpty())
        return;
    // Whether the run is still shown is decided when the text arrives on the
    // view's thread, after anything the user did in between.
    RunLog *owner = _owner;
    QMetaObject::invokeMethod(
        owner, [owner, text] { owner->show(text); }, Qt::QueuedConnection);
}

} // namespace corvexa::ramulo::gui
