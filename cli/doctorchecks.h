#pragma once

#include "cli/output.h"
#include "serial/serialdevice.h"

#include <QString>
#include <QStringList>

// The doctor's checks that differ by platform, one file each (doctorchecks_linux.cpp,
// doctorchecks_windows.cpp), and the line every check says. Where a check is Linux's alone
// (groups, brltty, ModemManager, udev, the COM folder), Windows says plainly that it does not
// apply there.
namespace Commands::DoctorChecks {

enum class Mark { Ok, Note, Fail };

// One check's line, and under a failed one its fixes. Returns whether the check passed: a note
// says what is so without counting against the port.
bool say(const Output &out, Mark mark, const QString &about, const QString &text,
         const QStringList &fixes = {});

// Whether the device is there and the user may read and write it.
bool checkAccess(const Output &out, const QString &about, const QString &node);
// Whether another program holds the port.
bool checkHolders(const Output &out, const QString &about, const QString &node);
// Whether brltty takes the adapter for a braille display.
bool checkBrltty(const Output &out, const QString &about, const SerialDevice &device);
// Whether ModemManager may probe the port.
bool checkModemManager(const Output &out, const QString &about, const SerialDevice &device);
// What to do where a port leads to no device.
QString noDeviceFix();
// How to set an FTDI chip's latency timer to 1 ms for good.
QString latencyFix();
// Whether every link of the COM folder leads to a serial device.
bool checkComFolder(const Output &out);

} // namespace Commands::DoctorChecks
