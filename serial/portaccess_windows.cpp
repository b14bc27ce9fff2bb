#include "serial/portaccess.h"

// Windows: the system opens a COM port for one program at a time, so an open port is already
// exclusive, and a USB adapter's latency is its driver's setting rather than a request made
// on the open port.

#include <QSerialPort>

namespace PortAccess {

using Failure = Line::OpenFailure;
using Reason = Line::OpenReason;

Reason openExclusive(QSerialPort &port)
{
    if (port.open(QIODevice::ReadWrite))
        return {};
    Reason reason;
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
        reason = {Failure::NoDevice};
        break;
    case QSerialPort::PermissionError:
        // Windows denies access alike to a port another program holds.
        reason = {.failure = Failure::Permission, .accessOrBusy = true};
        break;
    default:
        reason = {.failure = Failure::Other, .portError = int(port.error())};
        break;
    }
    port.clearError();
    return reason;
}

bool lineLost(QSerialPort &port, QSerialPort::SerialPortError error)
{
    Q_UNUSED(port);
    // An adapter pulled out makes every further read and write fail with this.
    return error == QSerialPort::ResourceError;
}

void requestLowLatency(QSerialPort &port) { Q_UNUSED(port); }

SerialChannel::LowLatency lowLatency(QSerialPort &port)
{
    Q_UNUSED(port);
    return SerialChannel::LowLatency::Unsupported;
}

} // namespace PortAccess
