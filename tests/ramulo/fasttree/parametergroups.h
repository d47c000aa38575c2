// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/ramulo/params/params.h"

#include <QCborMap>
#include <QCborValue>
#include <QStringList>

// The engine's three parameter mappings at the defaults of the parameter set,
// as the analysis hands them over, with KEY=VALUE changes for the probe and
// the test.
struct ParameterGroups
{
    static QCborMap defaults(const char *group)
    {
        static const QCborMap all = corvexa::ramulo::params::params()->dumps();
        return all.value(QLatin1String(group)).toMap();
    }

    QCborMap sequence = defaults("sequence");
    QCborMap model = defaults("model");
    QCborMap topology = defaults("topology");

    // The value is read as the kind of the key's default.
    void set(const QString &assignment)
    {
        const QString key = assignment.section(QLatin1Char('='), 0, 0);
        const QString text = assignment.section(QLatin1Char('='), 1);
        for (QCborMap *group : {&sequence, &model, &topology}) {
            const QCborValue old = group->value(key);
            if (old.isBool())
                group->insert(key, text == QLatin1String("true"));
            else if (old.isInteger())
                group->insert(key, text.toLongLong());
            else if (old.isString())
                group->insert(key, text);
        }
    }

    static ParameterGroups with(const QStringList &assignments)
    {
        ParameterGroups groups;
        for (const QString &assignment : assignments)
            groups.set(assignment);
        return groups;
    }
};
