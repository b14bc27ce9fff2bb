#include "cli/doctor.h"

#include "cli/doctorchecks.h"
#include "cli/output.h"
#include "cli/portcommands.h"
#include "cli/runner.h"
#include "records/status.h"
#include "serial/adapter.h"
#include "serial/comnames.h"
#include "serial/serialchannel.h"
#include "serial/serialdevice.h"

#include <QFileInfo>

namespace Commands {

namespace DoctorChecks {

// One check's line, and under a failed one its fixes. Returns whether the check passed: a note
// says what is so without counting against the port.
bool say(const Output &out, Mark mark, const QString &about, const QString &text,
         const QStringList &fixes)
{
    static const char *const Marks[] = {"ok    ", "note  ", "FAIL  "};
    out.result(QLatin1String(Marks[int(mark)]) + about + QStringLiteral(": ") + text);
    for (const QString &fix : fixes)
        out.result(QStringLiteral("      fix: ") + fix);
    return mark != Mark::Fail;
}

} // namespace DoctorChecks

namespace {

using namespace DoctorChecks;

bool checkLatency(const Output &out, const QString &about, const QString &node)
{
    using LowLatency = SerialChannel::LowLatency;
    Line::OpenReason why;
    const std::optional<LowLatency> held = SerialChannel::probeLowLatency(node, &why);
    if (!held)
        return say(out, Mark::Fail, about,
                   QStringLiteral("it does not open (%1), so its low-latency mode is not known")
                       .arg(openFailureText(why.failure)));
    const QString request = *held == LowLatency::Granted ? QStringLiteral("low latency granted")
                            : *held == LowLatency::Refused
                                ? QStringLiteral("the driver refused low latency")
                                : QStringLiteral("the driver takes no low-latency request");
    const Adapter adapter = Adapter::lookup(node);
    const QString line = request + QStringLiteral("; ") + adapterText(adapter);
    const Mark asked = *held == LowLatency::Granted ? Mark::Ok : Mark::Note;
    switch (adapter.kind) {
    case Adapter::Kind::Ftdi:
        // The chip holds a packet it has not filled for its timer, whatever the flag says.
        if (adapter.latencyMs == 1)
            return say(out, Mark::Ok, about, line);
        return say(out, Mark::Fail, about,
                   line + QStringLiteral(": the chip holds the end of each reply for its "
                                         "timer, and every exchange waits %1 ms for a quiet "
                                         "line")
                              .arg(adapter.settleMs),
                   {latencyFix()});
    case Adapter::Kind::Usb:
        return say(out, asked, about,
                   line + QStringLiteral(": the tool allows for such a chip's delay either way"));
    case Adapter::Kind::Native:
        break;
    }
    return say(out, asked, about,
               line + QStringLiteral(": bytes come as they cross the line, so it needs none"));
}

bool checkHandshake(const Runner &run, const QString &about, const Port &port)
{
    const Output &out = run.out();
    const int status =
        run.onPort(port, out.prefixed(about + QStringLiteral(": ")),
                   [](Session &session, const Output &) { return session.connect(); });
    if (status == Status::Done)
        return say(out, Mark::Ok, about, QStringLiteral("a unit answered the handshake"));
    if (status == Status::NoPort)
        return say(out, Mark::Fail, about,
                   QStringLiteral("the port did not open for the handshake"));
    return say(out, Mark::Fail, about, QStringLiteral("no unit answered the handshake"),
               {QStringLiteral("see that the unit is powered and its cable is on this port")});
}

bool checkPort(const Runner &run, const Port &port, const QString &path, bool handshake)
{
    const Output &out = run.out();
    const std::optional<SerialDevice> device = SerialDevice::describe(path);
    if (!device) {
        const QFileInfo link(path);
        const QString target = link.isSymLink() ? link.symLinkTarget() : path;
        return say(out, Mark::Fail,
                   port.name == target ? target : port.name + QLatin1Char(' ') + target,
                   openFailureText(Line::OpenFailure::NoDevice), {noDeviceFix()});
    }
    const QString &node = device->node;
    const QString about = port.name == node ? node : port.name + QLatin1Char(' ') + node;
    // Every check runs, whatever the ones before it found.
    bool passed = checkAccess(out, about, node);
    passed &= checkHolders(out, about, node);
    passed &= checkBrltty(out, about, *device);
    passed &= checkModemManager(out, about, *device);
    passed &= checkLatency(out, about, node);
    if (handshake)
        passed &= checkHandshake(run, about, port);
    return passed;
}

} // namespace

int doctor(const Runner &run, const std::optional<QList<Port>> &ports)
{
    const Output &out = run.out();
    bool passed = true;
    if (ports) {
        for (const Port &port : *ports)
            passed &= checkPort(
                run, port, port.index >= 0 ? ComNames::devicePath(port.index) : port.path, true);
    } else {
        QStringList present;
        for (const SerialDevice &device : SerialDevice::present())
            present << device.node;
        bool any = false;
        for (int index = 0; index < ComNames::Count; ++index) {
            const QString path = ComNames::devicePath(index);
            const std::optional<SerialDevice> device = SerialDevice::describe(path);
            if (!device || !present.contains(device->node))
                continue;
            any = true;
            Port port;
            port.name = ComNames::name(index);
            port.index = index;
            passed &= checkPort(run, port, path, false);
        }
        if (!any)
            passed = say(out, Mark::Fail, QStringLiteral("ports"),
                         QStringLiteral("no COM name leads to a serial device the system has"),
                         {noDeviceFix()});
    }
    passed &= checkComFolder(out);
    return passed ? Status::Done : Status::NoPort;
}

} // namespace Commands
