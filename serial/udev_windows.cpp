#include "serial/udev.h"

// Windows has no udev: no rule picks a device out, and no database keeps a property of one.

namespace Udev {

QList<RuleLine> linesPicking(const QString &fileGlob, const QString &vendorId,
                             const QString &productId)
{
    Q_UNUSED(fileGlob);
    Q_UNUSED(vendorId);
    Q_UNUSED(productId);
    return {};
}

QString property(const QString &node, const QString &key)
{
    Q_UNUSED(node);
    Q_UNUSED(key);
    return {};
}

} // namespace Udev
