#include "serial/portholders.h"

// Windows keeps no lock files, and tells which program holds a port only to a debugger of the
// whole system: a port held shows as busy when it is opened, its holder not known.

namespace PortHolders {

QList<Holder> of(const QString &node)
{
    Q_UNUSED(node);
    return {};
}

bool told() { return false; }

} // namespace PortHolders
