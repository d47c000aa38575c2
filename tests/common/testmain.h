// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test programs that start runner children are their own children's
// executable: main() must let such a child do its work before QtTest starts.

#include "corvexa/common/threading/child.h"

#include <QCoreApplication>
#if __has_include(<QApplication>)
#include <QApplication>
#endif
#include <QTest>

#define RAMULO_TEST_MAIN_IMPL(TestObject, AppType)                                                 \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        if (const auto code = corvexa::threading::runChildIfRequested(argc, argv))                 \
            return *code;                                                                          \
        AppType app(argc, argv);                                                                   \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

// Core code without widgets.
#define RAMULO_TEST_GUILESS_MAIN(TestObject) RAMULO_TEST_MAIN_IMPL(TestObject, QCoreApplication)
// Widget tests.
#define RAMULO_TEST_MAIN(TestObject) RAMULO_TEST_MAIN_IMPL(TestObject, QApplication)
