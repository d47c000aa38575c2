// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace corvexa::io {

class LockedTemporaryDir;

// Where the programs make their run folders: $TMPDIR when it is an absolute
// path of a folder this user may make folders in, else /tmp. Never empty,
// never relative: nothing is made in / or the working folder.
QString temporaryLocation();

// For the start of a program, before Qt reads the environment: a $TMPDIR
// that temporaryLocation() passed over is set to where it went instead, so
// that Qt (whose temporary path would be empty, that is "/") and the
// program's children agree with it.
void settleTemporaryLocation();

// Every program's run folders are named this prefix and six letters or digits.
QString runFolderPrefix();

// A new locked run folder in the temporary location. Fails with an OS error
// that names the folder it was to be made in.
std::unique_ptr<LockedTemporaryDir> makeRunFolder();

// Removes the run folders in the temporary location that a killed program of
// this user left (see LockedTemporaryDir::removeAbandoned); folders of
// programs still running are kept. Returns the paths removed.
QStringList removeAbandonedRunFolders();

} // namespace corvexa::io
