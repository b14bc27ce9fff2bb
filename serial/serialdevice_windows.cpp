#include "serial/serialdevice.h"

#include "serial/adapter.h"

#include <QSerialPortInfo>
#include <iterator>
#include <windows.h>

// Windows: the system's list of serial ports, as Qt reads it, with the USB chip's identity
// where the port has one, and the driver from the registry (Adapter::lookup). A port has no
// stable name other than its COM name, and the system tells no place in the bus tree here.
// A COM name the system defines but leaves out of that list (a port some emulators and
// virtual-port drivers make) is a device all the same, with nothing known behind it.

namespace {

const QString DevicePrefix = QStringLiteral("\\\\.\\");

QString hex4(quint16 value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')); }

SerialDevice fromInfo(const QSerialPortInfo &info)
{
    SerialDevice device;
    device.node = DevicePrefix + info.portName();
    if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
        device.vendorId = hex4(info.vendorIdentifier());
        device.productId = hex4(info.productIdentifier());
        device.serial = info.serialNumber();
    }
    device.description = info.description();
    device.driver = Adapter::lookup(device.node).driver;
    return device;
}

} // namespace

std::optional<SerialDevice> SerialDevice::describe(const QString &path)
{
    const QString name = path.startsWith(DevicePrefix) ? path.mid(DevicePrefix.size()) : path;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        if (info.portName().compare(name, Qt::CaseInsensitive) == 0)
            return fromInfo(info);
    }
    // Whether the COM name is defined at all: read, not opened.
    bool number = false;
    name.mid(3).toUInt(&number);
    wchar_t target[512];
    if (!name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) || !number ||
        ::QueryDosDeviceW(reinterpret_cast<const wchar_t *>(name.utf16()), target,
                          DWORD(std::size(target))) == 0)
        return std::nullopt;
    SerialDevice device;
    device.node = DevicePrefix + name.toUpper();
    device.driver = Adapter::lookup(device.node).driver;
    return device;
}

QList<SerialDevice> SerialDevice::present()
{
    QList<SerialDevice> devices;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        devices << fromInfo(info);
    return devices;
}
