/*
 * Sets the offscreen platform and, unless a font folder is already named, points it at the fonts
 * folder beside the running program.
 */
#include "records/report.h"

#include <QDir>
#include <QFileInfo>
#include <windows.h>

std::unique_ptr<QTemporaryDir> Report::prepareOffscreen()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application is not made yet: the program's own file tells its folder.
    if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR")) {
        wchar_t path[MAX_PATH + 1] = {};
        const DWORD size = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
        // A size of MAX_PATH may mean the path was cut short, so that case is skipped along with
        // failure (0).
        if (size > 0 && size < MAX_PATH) {
            const QString program =
                QDir::fromNativeSeparators(QString::fromWCharArray(path, int(size)));
            qputenv("QT_QPA_FONTDIR", QDir::toNativeSeparators(QFileInfo(program).absolutePath() +
                                                               QStringLiteral("/fonts"))
                                          .toUtf8());
        }
    }
    return nullptr;
}
