#include "serial/serialdevice.h"

namespace {

// Serials that whole batches of chips leave the factory with: they tell no adapter apart.
const char *const SharedSerials[] = {"0001", "0000", "1234567890"};

} // namespace

QString SerialDevice::vidPid() const
{
    return usb() ? vendorId + QLatin1Char(':') + productId : QString();
}

QString SerialDevice::stableName() const { return byId.isEmpty() ? byPath : byId; }

std::optional<SerialDevice> SerialDevice::serialTwin(const QList<SerialDevice> &present) const
{
    if (serial.isEmpty())
        return std::nullopt;
    for (const SerialDevice &other : present) {
        if (other.node != node && other.vidPid() == vidPid() && other.serial == serial)
            return other;
    }
    return std::nullopt;
}

bool SerialDevice::serialUnique(const QList<SerialDevice> &present) const
{
    if (serial.isEmpty())
        return false;
    for (const char *shared : SharedSerials) {
        if (serial == QLatin1String(shared))
            return false;
    }
    return !serialTwin(present);
}

QString SerialDevice::identity(const QList<SerialDevice> &present) const
{
    if (serialUnique(present))
        return QStringLiteral("usb %1 serial %2").arg(vidPid(), serial);
    if (!usbPort.isEmpty())
        return QStringLiteral("usb %1 at %2").arg(vidPid(), usbPort);
    return QStringLiteral("node ") + node;
}
