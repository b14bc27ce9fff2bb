#include "serial/adapter.h"

#include <QString>

namespace {

// A native line delivers each byte within a character time (87 us at 115200 baud); the rest
// is for the system's scheduling, so that a unit's reply is not cut by a busy desktop.
constexpr int NativeSettleMs = 5;
// Above an FTDI chip's latency timer: the next 1 ms USB frame, and scheduling.
constexpr int FtdiMarginMs = 4;
// An FTDI chip whose timer cannot be read is taken at its default.
constexpr int FtdiDefaultLatencyMs = 16;
// Chips whose delay the system does not report are taken as slow as the slowest common one:
// a 16 ms timer and the margin.
constexpr int UsbSettleMs = 20;

struct DriverRow {
    const char *driver;
    Adapter::Kind kind;
};

// The drivers of the common USB serial chips, as Linux names them (any other driver of a
// ttyUSB or ttyACM node counts as USB too) and as Windows names their services; the case of a
// name does not count, as Windows' names go.
const DriverRow Drivers[] = {
    {"ftdi_sio", Adapter::Kind::Ftdi},    {"cp210x", Adapter::Kind::Usb},
    {"ch341-uart", Adapter::Kind::Usb},   {"ch341", Adapter::Kind::Usb},
    {"pl2303", Adapter::Kind::Usb},       {"cdc_acm", Adapter::Kind::Usb},
    {"FTDIBUS", Adapter::Kind::Ftdi},     {"silabser", Adapter::Kind::Usb},
    {"CH341SER_A64", Adapter::Kind::Usb}, {"CH341SER", Adapter::Kind::Usb},
    {"Ser2pl64", Adapter::Kind::Usb},     {"Ser2pl", Adapter::Kind::Usb},
    {"usbser", Adapter::Kind::Usb},
};

} // namespace

int Adapter::settleFor(Kind kind, int latencyMs)
{
    switch (kind) {
    case Kind::Native:
        return NativeSettleMs;
    case Kind::Ftdi:
        return (latencyMs >= 0 ? latencyMs : FtdiDefaultLatencyMs) + FtdiMarginMs;
    case Kind::Usb:
        break;
    }
    return UsbSettleMs;
}

Adapter Adapter::fromDriver(const QString &driver, int latencyMs)
{
    Adapter adapter;
    adapter.driver = driver;
    for (const DriverRow &row : Drivers) {
        if (driver.compare(QLatin1String(row.driver), Qt::CaseInsensitive) == 0)
            adapter.kind = row.kind;
    }
    if (adapter.kind == Kind::Ftdi && latencyMs >= 0)
        adapter.latencyMs = latencyMs;
    adapter.settleMs = settleFor(adapter.kind, adapter.latencyMs);
    return adapter;
}
