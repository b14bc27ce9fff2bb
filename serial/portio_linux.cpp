#include "serial/portio.h"

// Linux: Qt's serial port, held exclusively and asked for low latency through PortAccess. A
// wait for input ends at its bound through poll(), and a hang-up shows as an error of the
// port's read notifier between transfers.

#include "serial/portaccess.h"

#include <QObject>
#include <QSerialPort>
#include <utility>

namespace {

constexpr int WriteTimeoutMs = 5000; // a driver that takes no bytes for this long has failed

class QtPortIo final : public PortIo {
public:
    explicit QtPortIo(std::unique_ptr<QSerialPort> port) : m_port(std::move(port))
    {
        // Between receives nobody reads the port; a hang-up then shows only as an error from
        // the port's own read notifier, which would otherwise fire again and again.
        QObject::connect(m_port.get(), &QSerialPort::errorOccurred, m_port.get(),
                         [this](QSerialPort::SerialPortError error) {
                             if (PortAccess::lineLost(*m_port, error) && m_lossHandler)
                                 m_lossHandler();
                         });
    }
    ~QtPortIo() override { m_port->close(); }

    bool write(const std::uint8_t *source, int count) override
    {
        const qint64 taken = m_port->write(reinterpret_cast<const char *>(source), count);
        if (taken != count)
            return false;
        while (m_port->bytesToWrite() > 0) {
            if (!m_port->waitForBytesWritten(WriteTimeoutMs))
                return false;
        }
        return true;
    }

    qint64 read(std::uint8_t *destination, int max) override
    {
        return m_port->read(reinterpret_cast<char *>(destination), max);
    }

    qint64 bytesAvailable() override { return m_port->bytesAvailable(); }

    bool waitForInput(qint64 ms) override
    {
        if (m_port->waitForReadyRead(int(ms)))
            return true;
        const QSerialPort::SerialPortError error = m_port->error();
        m_port->clearError();
        return error == QSerialPort::NoError || error == QSerialPort::TimeoutError ||
               !PortAccess::lineLost(*m_port, error);
    }

    bool dropInput() override
    {
        bool any = false;
        do {
            if (m_port->bytesAvailable() > 0) {
                any = true;
                m_port->clear(QSerialPort::Input);
            }
        } while (m_port->waitForReadyRead(0));
        m_port->clearError();
        return any;
    }

    void setLossHandler(std::function<void()> handler) override
    {
        m_lossHandler = std::move(handler);
    }

private:
    std::unique_ptr<QSerialPort> m_port;
    std::function<void()> m_lossHandler;
};

} // namespace

std::unique_ptr<PortIo> PortIo::open(const QString &path, Line::OpenReason *why)
{
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(path);
    const Line::OpenReason reason = PortAccess::openExclusive(*port);
    if (why)
        *why = reason;
    if (reason.failure != Line::OpenFailure::None)
        return nullptr;
    // Some drivers (a pty among them) refuse a setting they cannot honour; that is no
    // reason to give up the port.
    port->setBaudRate(QSerialPort::Baud115200);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    port->setReadBufferSize(Line::InputBound);
    port->clearError();
    PortAccess::requestLowLatency(*port);
    return std::make_unique<QtPortIo>(std::move(port));
}

Line::OpenReason PortIo::probe(const QString &path)
{
    QSerialPort port;
    port.setPortName(path);
    const Line::OpenReason reason = PortAccess::openExclusive(port);
    if (reason.failure == Line::OpenFailure::None)
        port.close();
    return reason;
}

std::optional<SerialChannel::LowLatency> PortIo::probeLowLatency(const QString &path,
                                                                 Line::OpenReason *why)
{
    QSerialPort port;
    port.setPortName(path);
    const Line::OpenReason reason = PortAccess::openExclusive(port);
    if (why)
        *why = reason;
    if (reason.failure != Line::OpenFailure::None)
        return std::nullopt;
    PortAccess::requestLowLatency(port);
    const SerialChannel::LowLatency held = PortAccess::lowLatency(port);
    port.close();
    return held;
}
