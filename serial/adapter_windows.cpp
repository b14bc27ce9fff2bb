#include "serial/adapter.h"

#include <QString>
#include <QStringList>
#include <iterator>
#include <optional>
#include <windows.h>

// Windows: a port's driver registers the device under
// HKLM\SYSTEM\CurrentControlSet\Enum\ENUMERATOR\DEVICE\INSTANCE, with the port's name
// (PortName, "COM5") in its "Device Parameters" key and the driver's service name (Service,
// "FTDIBUS") in the instance's own. The FTDI driver keeps the chip's latency timer beside
// the port's name (LatencyTimer, in ms), and sets the chip to it when the port opens.

namespace {

// The registry's text value `name` of `key`; empty where there is none.
QString textValue(HKEY key, const wchar_t *name)
{
    wchar_t buffer[256] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t);
    DWORD type = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    return QString::fromWCharArray(buffer, int(size / sizeof(wchar_t))).section(QChar(0), 0, 0);
}

std::optional<DWORD> numberValue(HKEY key, const wchar_t *name)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return std::nullopt;
    return value;
}

// The names of `key`'s sub-keys.
QStringList subKeys(HKEY key)
{
    QStringList names;
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = DWORD(std::size(name));
        if (::RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            return names;
        names << QString::fromWCharArray(name, int(length));
    }
}

class Key {
public:
    Key(HKEY parent, const QString &path)
    {
        if (::RegOpenKeyExW(parent, reinterpret_cast<const wchar_t *>(path.utf16()), 0, KEY_READ,
                            &m_key) != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~Key()
    {
        if (m_key)
            ::RegCloseKey(m_key);
    }
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;
    explicit operator bool() const { return m_key != nullptr; }
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// The port's name in a device path: "COM5" for "\\.\COM5".
QString portName(const QString &devicePath)
{
    QString name = devicePath;
    if (name.startsWith(QLatin1String("\\\\.\\")))
        name = name.mid(4);
    return name;
}

} // namespace

Adapter Adapter::lookup(const QString &devicePath)
{
    const QString port = portName(devicePath);
    const Key devices(HKEY_LOCAL_MACHINE, QStringLiteral("SYSTEM\\CurrentControlSet\\Enum"));
    if (!devices)
        return fromDriver(QString());
    for (const QString &enumerator : subKeys(devices.get())) {
        const Key kind(devices.get(), enumerator);
        for (const QString &device : kind ? subKeys(kind.get()) : QStringList()) {
            const Key instances(kind.get(), device);
            for (const QString &instance : instances ? subKeys(instances.get()) : QStringList()) {
                const Key entry(instances.get(), instance);
                const Key parameters(entry.get(), QStringLiteral("Device Parameters"));
                if (!entry || !parameters ||
                    textValue(parameters.get(), L"PortName").compare(port, Qt::CaseInsensitive))
                    continue;
                const std::optional<DWORD> latency = numberValue(parameters.get(), L"LatencyTimer");
                return fromDriver(textValue(entry.get(), L"Service"),
                                  latency && *latency <= 255 ? int(*latency) : -1);
            }
        }
    }
    return fromDriver(QString());
}
