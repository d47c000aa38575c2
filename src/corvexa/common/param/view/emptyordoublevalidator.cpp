// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/param/view/emptyordoublevalidator.h"

#include <QLocale>

namespace corvexa::param {

EmptyOrDoubleValidator::EmptyOrDoubleValidator(QObject *parent) : QDoubleValidator(parent)
{
    // The model reads a point as the decimal separator whatever the system
    // locale says, so the validator must not let a decimal comma through.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
    setLocale(c);
}

QValidator::State EmptyOrDoubleValidator::validate(QString &input, int &pos) const
{
    if (input.isEmpty())
        return Acceptable;
    return QDoubleValidator::validate(input, pos);
}

} // namespace corvexa::param
