#pragma once

#include "serial/serialchannel.h"

#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The platform's open serial port, as the serial channel drives it: bytes in and out, and waits
// for input that end at their bound whatever the driver reports. One implementation per
// platform: Qt's serial port on Linux; the system's own blocking reads with the port's read
// time-outs on Windows, where the end of a wait then lies with the driver's clock rather than
// with an event the driver may never signal.
class PortIo {
public:
    // Opens the device exclusively at 115200 baud, 8 data bits, no parity, one stop bit, no
    // flow control, the modem lines as the port has them; nothing when it would not open
    // (*why says why).
    static std::unique_ptr<PortIo> open(const QString &path, Line::OpenReason *why);
    // Opens the device as open() does and closes it again: whether it is a free serial port.
    static Line::OpenReason probe(const QString &path);
    // Opens it, asks for low latency and reads back what the driver holds, then closes it.
    static std::optional<SerialChannel::LowLatency> probeLowLatency(const QString &path,
                                                                    Line::OpenReason *why);

    virtual ~PortIo() = default;
    PortIo(const PortIo &) = delete;
    PortIo &operator=(const PortIo &) = delete;

    // Hands every byte to the driver; false when it would not take them all in time.
    virtual bool write(const std::uint8_t *source, int count) = 0;
    // Takes up to max bytes of what has come, without waiting; -1 when the port failed.
    virtual qint64 read(std::uint8_t *destination, int max) = 0;
    // How many bytes have come and wait to be read.
    virtual qint64 bytesAvailable() = 0;
    // Waits up to ms for input (ms <= 0: looks without waiting); false once the line has
    // turned out lost, true otherwise, whether anything came or not.
    virtual bool waitForInput(qint64 ms) = 0;
    // Drops whatever has come, and what comes while it drops; true when anything had.
    virtual bool dropInput() = 0;
    // Told, on the port's thread, when the port finds the line lost between transfers.
    virtual void setLossHandler(std::function<void()> handler) = 0;

protected:
    PortIo() = default;
};
