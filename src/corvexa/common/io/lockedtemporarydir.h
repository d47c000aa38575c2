// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

namespace corvexa::io {

// A temporary directory that holds an exclusive lock (flock) on itself for
// as long as it exists. A program that is killed cannot remove its folders,
// but the kernel releases its locks; the lock tells a later instance that such
// a folder is abandoned, and never mistakes a folder in use for one.
//
// It is removed through its own descriptor, never by path and never with
// QDir::removeRecursively, which on a failure makes the files it meets
// writable, through links too: removing a run folder changes nothing
// outside it. What cannot be removed stays. The descriptor of the folder it
// lies in is held from the start, so an empty folder is removed without
// opening anything, even when the process has no descriptor left.
//
// Paths are file names as io::decodeName gives them: bytes that are not
// UTF-8 stay as they were.
class LockedTemporaryDir
{
public:
    // Makes the folder from `templatePath`, whose last component ends in
    // "XXXXXX": those six become letters and digits. The folder is 0700.
    explicit LockedTemporaryDir(const QString &templatePath);
    ~LockedTemporaryDir();
    LockedTemporaryDir(const LockedTemporaryDir &) = delete;
    LockedTemporaryDir &operator=(const LockedTemporaryDir &) = delete;

    // Made and locked.
    bool isValid() const { return _lock >= 0; }
    // Why it is not valid; names the folder it was to be made in.
    QString errorString() const { return _error; }
    QString path() const { return _path; }
    QString filePath(const QString &fileName) const { return _path + QLatin1Char('/') + fileName; }

    // Removes the folders in `location` that this class made from a
    // template prefix + "XXXXXX" (their name is the prefix and six letters or
    // digits, they belong to this user and only this user may enter them) and
    // whose owner is gone: no process holds their lock. A folder modified less
    // than `minimumAge` ago is kept, since its owner may be between making it
    // and locking it. Each folder is opened once, without following a link,
    // and checked, locked and emptied through that descriptor, so a folder
    // swapped for a link in between is never followed. Returns the paths
    // removed.
    static QStringList removeAbandoned(const QString &location, const QString &prefix,
                                       std::chrono::seconds minimumAge = std::chrono::seconds(10));

private:
    int _parent = -1;
    int _lock = -1;
    QByteArray _name;
    QString _path;
    QString _error;
};

} // namespace corvexa::io
