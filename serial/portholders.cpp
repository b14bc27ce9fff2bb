#include "serial/portholders.h"

#include <QStringList>

namespace PortHolders {

QString describe(const QList<Holder> &holders)
{
    QStringList parts;
    for (const Holder &holder : holders) {
        const QString program =
            holder.program.isEmpty() ? QStringLiteral("a program") : holder.program;
        parts << QStringLiteral("%1 (pid %2)").arg(program).arg(holder.pid);
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace PortHolders
