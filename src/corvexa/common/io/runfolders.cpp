// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/io/runfolders.h"

#include "corvexa/common/error.h"
#include "corvexa/common/io/filename.h"
#include "corvexa/common/io/lockedtemporarydir.h"

#include <cstdlib>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace corvexa::io {

namespace {

const QByteArray fallback = QByteArrayLiteral("/tmp");

// The kernel's own file systems, where root passes the access check but no
// folder can be made.
bool isKernelFileSystem(const QByteArray &path)
{
    struct statfs system;
    if (::statfs(path.constData(), &system) != 0)
        return false;
    switch (system.f_type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case SECURITYFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
        return true;
    default:
        return false;
    }
}

// An absolute path of a folder other than / in which this user may make a
// folder. A read-only file system fails the access check too.
bool isUsable(const QByteArray &path)
{
    struct stat status;
    return path.startsWith('/') && path != "/" && ::stat(path.constData(), &status) == 0 &&
           S_ISDIR(status.st_mode) && ::access(path.constData(), W_OK | X_OK) == 0 &&
           !isKernelFileSystem(path);
}

QByteArray chosenLocation()
{
    const char *variable = std::getenv("TMPDIR");
    const QByteArray wanted = variable ? QByteArray(variable) : QByteArray();
    // Without its trailing slashes, so that the run folder's path has one.
    QByteArray location = wanted;
    while (location.size() > 1 && location.endsWith('/'))
        location.chop(1);
    return isUsable(location) ? location : fallback;
}

} // namespace

QString temporaryLocation()
{
    return decodeName(chosenLocation());
}

void settleTemporaryLocation()
{
    const char *variable = std::getenv("TMPDIR");
    if (variable && *variable && chosenLocation() == fallback)
        ::setenv("TMPDIR", fallback.constData(), 1);
}

QString runFolderPrefix()
{
    return QStringLiteral("ramulo_");
}

std::unique_ptr<LockedTemporaryDir> makeRunFolder()
{
    auto folder = std::make_unique<LockedTemporaryDir>(
        temporaryLocation() + QLatin1Char('/') + runFolderPrefix() + QStringLiteral("XXXXXX"));
    if (!folder->isValid())
        throw Error(Error::Kind::OS, folder->errorString());
    return folder;
}

QStringList removeAbandonedRunFolders()
{
    return LockedTemporaryDir::removeAbandoned(temporaryLocation(), runFolderPrefix());
}

} // namespace corvexa::io
