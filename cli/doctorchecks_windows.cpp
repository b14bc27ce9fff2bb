#include "cli/doctorchecks.h"

#include "cli/portcommands.h"
#include "serial/serialchannel.h"

// Windows: a port is there when the system lists it, and free when it opens: Windows grants a
// port to whoever opens it first and names no holder. Its groups, brltty, ModemManager, udev
// and the COM folder are Linux's, and each check of them says that it does not apply here.

namespace Commands::DoctorChecks {

namespace {

bool notHere(const Output &out, const QString &about, const QString &what)
{
    return say(out, Mark::Note, about, what + QStringLiteral(": does not apply on Windows"));
}

} // namespace

bool checkAccess(const Output &out, const QString &about, const QString &node)
{
    Q_UNUSED(node);
    say(out, Mark::Ok, about, QStringLiteral("the system has the port"));
    return notHere(out, about, QStringLiteral("the dialout group and the device's permissions"));
}

bool checkHolders(const Output &out, const QString &about, const QString &node)
{
    const Line::OpenReason why = SerialChannel::probeReason(node);
    switch (why.failure) {
    case Line::OpenFailure::None:
        return say(out, Mark::Ok, about, QStringLiteral("it opens: no other program holds it"));
    case Line::OpenFailure::Busy:
    case Line::OpenFailure::Permission:
        return say(out, Mark::Fail, about,
                   QStringLiteral("another program holds it (Windows does not say which): the "
                                  "tool cannot have the line to itself"),
                   {QStringLiteral("close the port in that program, or end it")});
    default:
        return say(out, Mark::Fail, about,
                   QStringLiteral("it does not open (%1)").arg(openFailureText(why.failure)));
    }
}

bool checkBrltty(const Output &out, const QString &about, const SerialDevice &device)
{
    Q_UNUSED(device);
    return notHere(out, about, QStringLiteral("brltty"));
}

bool checkModemManager(const Output &out, const QString &about, const SerialDevice &device)
{
    Q_UNUSED(device);
    return notHere(out, about, QStringLiteral("ModemManager and udev's rules"));
}

QString noDeviceFix()
{
    return QStringLiteral("plug the adapter in; tarvik2-cli ports --all lists the serial ports "
                          "the system has, and Device Manager shows each one's COM number");
}

QString latencyFix()
{
    return QStringLiteral("in Device Manager, open the port's Properties, Port Settings, "
                          "Advanced, and set Latency Timer (msec) to 1; then plug the adapter "
                          "in again");
}

bool checkComFolder(const Output &out)
{
    return notHere(out, QStringLiteral("COM folder"),
                   QStringLiteral("COM1 to COM40 are the system's own ports (\\\\.\\COMn), "
                                  "linked nowhere"));
}

} // namespace Commands::DoctorChecks
