#include "serial/portio.h"

// Windows: the port is the system's own handle, opened without sharing (so an open port is
// already exclusive) and driven with blocking reads and writes that end by the port's
// time-outs, so every call ends by the driver's own clock. Qt's serial port instead learns of
// received bytes from a wait for the driver's event, set up as the port opens; where that wait
// is served as a blocking one (Wine's emulation does so), the open of a port on which nothing
// comes never returns, and a reply on a pseudo-terminal is told of only when more bytes follow.
//
// Nothing watches the port between transfers: a line that was lost shows at the next transfer
// or look (waitForInput(0)), which then fails.

#include <QtGlobal>
#include <optional>
#include <string>

#include <windows.h>

namespace {

using Failure = Line::OpenFailure;
using Reason = Line::OpenReason;

constexpr DWORD WriteTimeoutMs = 5000; // a driver that takes no bytes for this long has failed
// A single read's wait is given in whole milliseconds below MAXDWORD; longer waits are made of
// several.
constexpr qint64 LongestReadWaitMs = 60 * 1000;

Reason fromOpenError(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return {Failure::NoDevice};
    case ERROR_ACCESS_DENIED:
        // Windows denies access alike to a port another program holds.
        return {.failure = Failure::Permission, .accessOrBusy = true};
    case ERROR_SHARING_VIOLATION:
        return {Failure::Busy};
    default:
        return {.failure = Failure::Other, .portError = int(error)};
    }
}

// Whether a failed read, write or status call means the device is gone (an adapter pulled out)
// rather than a passing fault.
bool lostBy(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
        return true;
    default:
        return false;
    }
}

// Opens the device without sharing and asks it for its line settings, as the port scan's probe
// does: a device that has none is no serial port.
HANDLE openPort(const QString &path, DCB *settings, Reason *why)
{
    const std::wstring name = path.toStdWString();
    const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *why = fromOpenError(::GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    *settings = DCB{};
    settings->DCBlength = sizeof(DCB);
    if (!::GetCommState(handle, settings)) {
        ::CloseHandle(handle);
        *why = {Failure::NotSerial};
        return INVALID_HANDLE_VALUE;
    }
    *why = {};
    return handle;
}

class WindowsPortIo final : public PortIo {
public:
    // The write bound holds from the start.
    explicit WindowsPortIo(HANDLE handle) : m_handle(handle) { setReadWait(0); }
    ~WindowsPortIo() override { ::CloseHandle(m_handle); }

    bool write(const std::uint8_t *source, int count) override
    {
        DWORD written = 0;
        return ::WriteFile(m_handle, source, DWORD(count), &written, nullptr) &&
               written == DWORD(count);
    }

    qint64 read(std::uint8_t *destination, int max) override
    {
        if (max <= 0)
            return 0;
        qint64 got = 0;
        if (m_pending) {
            destination[got++] = *m_pending;
            m_pending.reset();
        }
        if (got == max)
            return got;
        DWORD n = 0;
        if (!setReadWait(0) ||
            !::ReadFile(m_handle, destination + got, DWORD(max - got), &n, nullptr)) {
            // Only a line that is gone fails the read; a passing fault gives what there was.
            const DWORD error = ::GetLastError();
            clearErrors();
            return got > 0 || !lostBy(error) ? got : -1;
        }
        return got + qint64(n);
    }

    qint64 bytesAvailable() override
    {
        COMSTAT status{};
        DWORD errors = 0;
        const qint64 queued = ::ClearCommError(m_handle, &errors, &status) ? status.cbInQue : 0;
        return (m_pending ? 1 : 0) + queued;
    }

    bool waitForInput(qint64 ms) override
    {
        if (m_pending)
            return true;
        if (ms <= 0) {
            COMSTAT status{};
            DWORD errors = 0;
            return ::ClearCommError(m_handle, &errors, &status) || !lostBy(::GetLastError());
        }
        // One byte, taken as soon as it comes or at the bound, is kept for the next read.
        std::uint8_t byte = 0;
        DWORD n = 0;
        if (!setReadWait(qMin(ms, LongestReadWaitMs)) ||
            !::ReadFile(m_handle, &byte, 1, &n, nullptr)) {
            const DWORD error = ::GetLastError();
            clearErrors();
            return !lostBy(error);
        }
        if (n == 1)
            m_pending = byte;
        return true;
    }

    bool dropInput() override
    {
        bool any = m_pending.has_value();
        m_pending.reset();
        ::PurgeComm(m_handle, PURGE_RXCLEAR);
        // What came while the queue was cleared is taken too, until a read finds nothing.
        std::uint8_t scrap[512];
        for (;;) {
            DWORD n = 0;
            if (!setReadWait(0) || !::ReadFile(m_handle, scrap, sizeof scrap, &n, nullptr)) {
                clearErrors();
                break;
            }
            if (n == 0)
                break;
            any = true;
        }
        return any;
    }

    void setLossHandler(std::function<void()> handler) override
    {
        // Nothing watches the port between transfers (see above); the channel learns of a loss
        // from the transfer that meets it.
        Q_UNUSED(handler);
    }

private:
    // Sets how long the next read waits for its first byte: 0 takes what has come and returns
    // at once; otherwise it returns as soon as a byte has come, or after ms with nothing.
    bool setReadWait(qint64 ms)
    {
        if (m_readWaitMs == ms)
            return true;
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = ms > 0 ? MAXDWORD : 0;
        timeouts.ReadTotalTimeoutConstant = ms > 0 ? DWORD(ms) : 0;
        timeouts.WriteTotalTimeoutMultiplier = 0;
        timeouts.WriteTotalTimeoutConstant = WriteTimeoutMs;
        if (!::SetCommTimeouts(m_handle, &timeouts)) {
            m_readWaitMs = -1;
            return false;
        }
        m_readWaitMs = ms;
        return true;
    }

    // A line error (framing, parity, overrun) is counted by the driver until it is cleared.
    void clearErrors()
    {
        DWORD errors = 0;
        ::ClearCommError(m_handle, &errors, nullptr);
    }

    HANDLE m_handle;
    std::optional<std::uint8_t> m_pending; // the byte a wait took, for the next read
    qint64 m_readWaitMs = -1;              // what the port's read time-outs are set to now
};

} // namespace

std::unique_ptr<PortIo> PortIo::open(const QString &path, Line::OpenReason *why)
{
    DCB settings;
    Reason reason;
    const HANDLE handle = openPort(path, &settings, &reason);
    if (why)
        *why = reason;
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    settings.BaudRate = CBR_115200;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.fParity = FALSE;
    settings.StopBits = ONESTOPBIT;
    settings.fBinary = TRUE;
    // No flow control; the modem lines stay as the port has them, but not as handshakes.
    settings.fOutxCtsFlow = FALSE;
    settings.fOutxDsrFlow = FALSE;
    settings.fDsrSensitivity = FALSE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    if (settings.fRtsControl == RTS_CONTROL_HANDSHAKE || settings.fRtsControl == RTS_CONTROL_TOGGLE)
        settings.fRtsControl = RTS_CONTROL_ENABLE;
    if (settings.fDtrControl == DTR_CONTROL_HANDSHAKE)
        settings.fDtrControl = DTR_CONTROL_ENABLE;
    // A line error must not stop every later read until it is cleared.
    settings.fAbortOnError = FALSE;
    settings.fNull = FALSE;
    settings.fErrorChar = FALSE;
    // A driver that refuses a setting it cannot honour is no reason to give up the port.
    ::SetCommState(handle, &settings);
    return std::make_unique<WindowsPortIo>(handle);
}

Line::OpenReason PortIo::probe(const QString &path)
{
    DCB settings;
    Reason reason;
    const HANDLE handle = openPort(path, &settings, &reason);
    if (handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle);
    return reason;
}

std::optional<SerialChannel::LowLatency> PortIo::probeLowLatency(const QString &path,
                                                                 Line::OpenReason *why)
{
    const Reason reason = probe(path);
    if (why)
        *why = reason;
    if (reason.failure != Failure::None)
        return std::nullopt;
    // A USB adapter's latency is its driver's setting, not a request made on the open port.
    return SerialChannel::LowLatency::Unsupported;
}
