// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/param/view/emptyorintvalidator.h"

#include <QLocale>

namespace corvexa::param {

EmptyOrIntValidator::EmptyOrIntValidator(QObject *parent) : QIntValidator(parent)
{
    // The model reads plain decimal digits only; a locale's group separators
    // ("1,000") would pass here and then be refused there.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
    setLocale(c);
}

QValidator::State EmptyOrIntValidator::validate(QString &input, int &pos) const
{
    if (input.isEmpty())
        return Acceptable;
    return QIntValidator::validate(input, pos);
}

} // namespace corvexa::param
