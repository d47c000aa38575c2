// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDoubleValidator>

namespace corvexa::param {

// A real-number validator that also accepts the empty text, so that emptying
// a number field reaches the model, which refuses it with its own message.
class EmptyOrDoubleValidator : public QDoubleValidator
{
    Q_OBJECT

public:
    explicit EmptyOrDoubleValidator(QObject *parent = nullptr);

    State validate(QString &input, int &pos) const override;
};

} // namespace corvexa::param
