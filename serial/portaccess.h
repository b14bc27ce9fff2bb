#pragma once

#include "serial/serialchannel.h"

#include <QSerialPort>
#include <QString>

// Linux's part of opening Qt's serial port (see portio_linux.cpp): exclusive access and the
// driver's low-latency mode. Windows opens its COM ports without sharing, and drives them itself
// (portio_windows.cpp).
namespace PortAccess {

// Opens `port` (its name already set) for reading and writing, exclusively; says why not.
Line::OpenReason openExclusive(QSerialPort &port);

// Whether an error the port reported means the line is gone (hung up, the device removed),
// rather than a passing read failure.
bool lineLost(QSerialPort &port, QSerialPort::SerialPortError error);

// Asks the driver to hand received bytes on at once (USB adapters otherwise hold them for
// their latency timer). Quietly does nothing where that is not supported.
void requestLowLatency(QSerialPort &port);
// Whether the driver of an open port holds the low-latency mode now.
SerialChannel::LowLatency lowLatency(QSerialPort &port);

} // namespace PortAccess
