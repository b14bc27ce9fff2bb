#include "serial/comnames.h"

// COM names are the system's own: there is no folder of links.
namespace ComNames {

QString defaultLinkFolder() { return {}; }

QString linkFolder() { return {}; }

QString linkPath(int) { return {}; }

QString devicePath(int index)
{
    if (index < 0 || index >= Count)
        return {};
    return QStringLiteral("\\\\.\\COM%1").arg(index + 1);
}

} // namespace ComNames
