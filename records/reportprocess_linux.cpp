/*
 * Sets the offscreen platform and keeps the given runtime folder only when it is a real directory
 * owned by this user; otherwise it makes a private temporary one.
 */
#include "records/report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

std::unique_ptr<QTemporaryDir> Report::prepareOffscreen()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString given = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!given.isEmpty()) {
        const QFileInfo info(given);
        if (info.isDir() && !info.isSymLink() && info.ownerId() == ::getuid())
            return nullptr;
    }
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                               QStringLiteral("/tarvik2-cli-runtime-XXXXXX"));
    // If no folder can be made, nothing is returned and the runtime variable is left as it was.
    if (!dir->isValid())
        return nullptr;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir->path()));
    return dir;
}
