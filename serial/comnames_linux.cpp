/*
 * Resolves COM names on Linux: a link folder from the environment or the home folder, the COMn
 * entry in it, and otherwise the fixed table.
 */
#include "serial/comnames.h"

#include <QDir>
#include <QFileInfo>

namespace ComNames {

namespace {

QString fixedDevice(int n) // n = 1..40
{
    if (n <= 4)
        return QStringLiteral("/dev/ttyS%1").arg(n - 1);
    if (n <= 12)
        return QStringLiteral("/dev/ttyUSB%1").arg(n - 5);
    if (n <= 20)
        return QStringLiteral("/dev/ttyACM%1").arg(n - 13);
    // COM21 gives /dev/ttyS4, carrying on after the four ttyS ports of COM1-COM4.
    return QStringLiteral("/dev/ttyS%1").arg(n - 21 + 4);
}

} // namespace

QString defaultLinkFolder() { return QDir::homePath() + QStringLiteral("/.config/tarvik2/com"); }

QString linkFolder()
{
    const QString fromEnv = qEnvironmentVariable("TARVIK2_COM_DIR");
    // An empty variable counts as unset.
    return fromEnv.isEmpty() ? defaultLinkFolder() : fromEnv;
}

QString linkPath(int index) { return linkFolder() + QLatin1Char('/') + name(index); }

QString devicePath(int index)
{
    if (index < 0 || index >= Count)
        return {};
    // A link in the COM folder wins, even one that points nowhere: the user chose it.
    const QString link = linkPath(index);
    // isSymLink() catches a link that leads nowhere, which exists() misses because it follows
    // links; any other entry by that name is returned as well.
    if (QFileInfo(link).isSymLink() || QFileInfo::exists(link))
        return link;
    return fixedDevice(index + 1);
}

} // namespace ComNames
