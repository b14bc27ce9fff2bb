#pragma once

#include "cli/output.h"
#include "serial/adapter.h"
#include "serial/comlinks.h"
#include "serial/line.h"

#include <QString>
#include <optional>

// The commands about ports themselves, rather than the units behind them: what each port is,
// and the COM folder's links. Each returns its exit status.
namespace Commands {

struct PortsOptions {
    bool all = false;  // also the serial devices no COM name reaches
    bool json = false; // one JSON document instead of lines
};
int ports(const Output &out, const PortsOptions &options);

// Points COM name `com` at `device` by the most stable name the device has (ComLinks), with a
// warning for each reason that name may not find the device again.
int link(const Output &out, const QString &com, const QString &device);
int unlink(const Output &out, const QString &com);

// An odd entry of the COM folder in the tool's words: "a regular file, not a link", "a link
// loop", "a link to a folder"...
QString oddEntryText(const ComLinks::OddEntry &odd);

// What stands behind a port and how long the tool waits for its line to fall quiet:
// "FTDI USB adapter (ftdi_sio), latency timer 16 ms, quiet line 20 ms".
QString adapterText(const Adapter &adapter);

// Why a port does not open, in the tool's words, wherever the tool says it: "no such device",
// "permission denied", "busy: another program holds the port", "not a serial port".
QString openFailureText(Line::OpenFailure failure);

} // namespace Commands
