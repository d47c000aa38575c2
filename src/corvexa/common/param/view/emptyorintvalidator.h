// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIntValidator>

namespace corvexa::param {

// A whole-number validator that also accepts the empty text, so that emptying
// a number field reaches the model, which refuses it with its own message.
class EmptyOrIntValidator : public QIntValidator
{
    Q_OBJECT

public:
    explicit EmptyOrIntValidator(QObject *parent = nullptr);

    State validate(QString &input, int &pos) const override;
};

} // namespace corvexa::param
