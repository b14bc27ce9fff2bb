#include "serial/serialchannel.h"

#include "serial/comnames.h"
#include "serial/portio.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>

SerialChannel::SerialChannel() = default;
SerialChannel::~SerialChannel() = default;

bool SerialChannel::open(int index)
{
    const QString path = ComNames::devicePath(index);
    if (path.isEmpty()) {
        close();
        m_failed = false;
        m_openReason = {OpenFailure::NoIndex};
        m_failedDevice.clear();
        return false;
    }
    return openDevice(path);
}

bool SerialChannel::openDevice(const QString &path)
{
    close();
    m_failed = false;
    m_openReason = {};
    m_failedDevice.clear();
    OpenReason reason;
    std::unique_ptr<PortIo> port = PortIo::open(path, &reason);
    if (!port) {
        m_openReason = reason;
        // The user knows the device by what the link points at, not by the link.
        const QFileInfo info(path);
        m_failedDevice = info.isSymLink() ? info.symLinkTarget() : path;
        return false;
    }
    m_adapter = Adapter::lookup(path);
    m_quiet.start();
    port->setLossHandler([this] { noteFault(); });
    m_port = std::move(port);
    return true;
}

bool SerialChannel::probe(const QString &devicePath)
{
    return probeReason(devicePath).failure == OpenFailure::None;
}

Line::OpenReason SerialChannel::probeReason(const QString &devicePath)
{
    return PortIo::probe(devicePath);
}

std::optional<SerialChannel::LowLatency> SerialChannel::probeLowLatency(const QString &devicePath,
                                                                        OpenReason *why)
{
    return PortIo::probeLowLatency(devicePath, why);
}

bool SerialChannel::canOpen(int index) const
{
    const QString path = ComNames::devicePath(index);
    return !path.isEmpty() && probe(path);
}

void SerialChannel::close() { m_port.reset(); }

bool SerialChannel::isOpen() const { return m_port != nullptr; }

void SerialChannel::noteFault()
{
    if (m_failed)
        return;
    m_failed = true;
    // The port is closed from its thread's event loop, never inside the port's own notifier,
    // and only if it is still the one that failed. Until then it stays open but unused.
    PortIo *failed = m_port.get();
    QMetaObject::invokeMethod(
        &m_context,
        [this, failed] {
            if (m_port.get() != failed)
                return;
            close();
            if (m_lossHandler)
                m_lossHandler();
        },
        Qt::QueuedConnection);
}

bool SerialChannel::sendBytes(const std::uint8_t *source, int count)
{
    if (!isOpen() || m_failed)
        return false;
    if (!m_port->write(source, count)) {
        noteFault();
        return false;
    }
    return true;
}

int SerialChannel::receiveBytes(std::uint8_t *destination, int count)
{
    if (!isOpen() || m_failed || count <= 0)
        return 0;
    QElapsedTimer timer;
    timer.start();
    const qint64 budget = receiveBoundMs(count);
    int got = 0;
    bool lastLook = false;
    for (;;) {
        const qint64 n = m_port->read(destination + got, count - got);
        if (n < 0) {
            noteFault();
            break;
        }
        if (n > 0)
            m_quiet.start();
        got += int(n);
        if (got >= count || m_failed || lastLook)
            break;
        const qint64 left = budget - timer.elapsed();
        // Past the bound nothing more is waited for, but what has come meanwhile still counts:
        // a busy machine may have kept this thread from the port while the reply arrived on
        // time, and the bound is the unit's, not the program's.
        lastLook = left <= 0;
        if (!waitForInput(std::max<qint64>(left, 0)))
            break;
    }
    if (got < count)
        m_quiet.start(); // what did not come may still be on its way
    return got;
}

bool SerialChannel::waitForInput(qint64 ms)
{
    if (m_port->waitForInput(ms))
        return true;
    noteFault();
    return false;
}

bool SerialChannel::lineUp()
{
    if (!isOpen() || m_failed)
        return false;
    waitForInput(0);
    return !m_failed;
}

bool SerialChannel::settle(int quietMs)
{
    if (!isOpen() || m_failed)
        return false;
    QElapsedTimer bound;
    bound.start();
    bool dropped = false;
    for (;;) {
        if (m_port->dropInput()) {
            m_quiet.start();
            dropped = true;
        }
        const qint64 left = quietMs - m_quiet.elapsed();
        if (left <= 0 || bound.elapsed() >= SettleBoundMs || m_failed)
            return dropped;
        if (!waitForInput(left))
            return dropped;
    }
}

bool SerialChannel::moreFollows(int quietMs)
{
    if (!isOpen() || m_failed)
        return false;
    if (m_port->bytesAvailable() == 0 && !waitForInput(quietMs))
        return false;
    if (m_port->bytesAvailable() == 0)
        return false;
    m_quiet.start();
    return true;
}
