#pragma once

#include "serial/adapter.h"
#include "serial/line.h"
#include "serial/portholders.h"
#include "serial/serialdevice.h"

#include <QList>
#include <QString>

// A port as the system stands it now: the device, who holds it, whether it would open, and the
// adapter behind it. What `ports` lists; every figure is looked up once, when it is made.
struct PortState {
    // Whether a program could open the port now.
    enum class Use { Free, Busy, NoAccess, NoSerialPort, DoesNotOpen };

    QString com; // empty for a device no COM name reaches
    SerialDevice device;
    Line::OpenFailure failure = Line::OpenFailure::None;
    // A program may hold the port without locking it: it opens then, but the line is shared.
    QList<PortHolders::Holder> holders;
    Adapter adapter;

    Use use() const;

    static PortState of(const QString &com, const SerialDevice &device);
};
