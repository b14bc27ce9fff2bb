/*
 * Resolves a tty device to an Adapter from the system tree: the driver is the name its driver link
 * points at. An FTDI chip's latency timer is read to set its settle time, and ttyUSB or ttyACM
 * nodes with an unlisted driver count as USB.
 */
#include "serial/adapter.h"

#include "serial/systemtree.h"

#include <QFile>
#include <QFileInfo>

Adapter Adapter::lookup(const QString &devicePath)
{
    const QString name = SystemTree::ttyName(devicePath);
    const QString device =
        SystemTree::sys(QStringLiteral("class/tty/") + name + QStringLiteral("/device"));
    // No driver link gives an empty name, which fromDriver takes as Native.
    const QString driver =
        QFileInfo(QFileInfo(device + QStringLiteral("/driver")).symLinkTarget()).fileName();
    Adapter adapter = fromDriver(driver);
    if (adapter.kind == Kind::Ftdi) {
        QFile timer(device + QStringLiteral("/latency_timer"));
        bool ok = false;
        int latencyMs = -1;
        if (timer.open(QIODevice::ReadOnly))
            latencyMs = timer.readAll().trimmed().toInt(&ok);
        // An unreadable or non-numeric timer gives -1, so 16 + 4 = 20 ms; a timer of 1 gives 5 ms.
        adapter = fromDriver(driver, ok ? latencyMs : -1);
    } else if (adapter.kind == Kind::Native && (name.startsWith(QLatin1String("ttyUSB")) ||
                                                name.startsWith(QLatin1String("ttyACM")))) {
        adapter.kind = Kind::Usb;
        // The kind changed after fromDriver, so settleMs is recomputed: 20 ms.
        adapter.settleMs = settleFor(Kind::Usb, -1);
    }
    return adapter;
}
