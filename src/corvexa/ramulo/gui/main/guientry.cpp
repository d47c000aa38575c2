// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/ramulo/gui/main/guientry.h"

#include "corvexa/common/error.h"
#include "corvexa/ramulo/gui/main/main.h"
#include "corvexa/ramulo/gui/main/terminationwatcher.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <memory>

namespace corvexa::ramulo::gui {

int main(int &argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));

    // Before any run of this instance exists: what a killed instance left.
    Main::removeAbandonedRunFolders();

    std::unique_ptr<Main> window;
    try {
        const QStringList arguments = Main::commandLine(argc, argv);
        window = std::make_unique<Main>(nullptr, [arguments](Main &self) { self.init(arguments); });
    } catch (const Error &failure) {
        // A window without its drawings or about page is not worth showing;
        // say why both on the terminal and to a user who started it from a menu.
        std::fprintf(stderr, "ramulo: %s\n", failure.what());
        QMessageBox::critical(nullptr, QStringLiteral("Ramulo"),
                              QApplication::translate("Main", "The window cannot be built:") +
                                  QStringLiteral("\n") + failure.message());
        return 1;
    }
    window->setWindowFlags(Qt::Window);
    window->setModal(true);

    TerminationWatcher watcher;
    QObject::connect(&watcher, &TerminationWatcher::terminationRequested, window.get(),
                     &Main::terminate);

    window->show();
    const int code = QApplication::exec();
    // Joins any runner thread and removes the run directories before the
    // application goes.
    window.reset();
    return code;
}

} // namespace corvexa::ramulo::gui
