/*
 * Judges whether a serial node hands on received bytes promptly, first probing its low-latency
 * flag and then judging by the adapter's kind. shellWord quotes a word for use in a shell command.
 */
#include "serial/portcheck.h"

#include <QRegularExpression>

namespace PortCheck {

Latency latency(const QString &node)
{
    using LowLatency = SerialChannel::LowLatency;
    Latency found;
    Line::OpenReason why;
    const std::optional<LowLatency> held = SerialChannel::probeLowLatency(node, &why);
    // A node that does not open fails outright, carrying the open failure.
    if (!held) {
        found.verdict = Verdict::Fail;
        found.reason = Latency::Reason::DoesNotOpen;
        found.failure = why.failure;
        return found;
    }
    found.request = *held;
    found.adapter = Adapter::lookup(node);
    // Granted gives Ok; Refused or Unsupported gives only a Note. This is applied to USB and
    // native adapters.
    const Verdict asked = *held == LowLatency::Granted ? Verdict::Ok : Verdict::Note;
    switch (found.adapter.kind) {
    case Adapter::Kind::Ftdi:
        // The chip holds a packet it has not filled for its timer, whatever the flag says.
        if (found.adapter.latencyMs == 1) {
            found.reason = Latency::Reason::FtdiAtOne;
            return found;
        }
        // Any FTDI timer other than 1 fails, whatever the flag says. The udev rule that sets
        // latency_timer to 1 on add is offered only when ownRules names a file.
        found.verdict = Verdict::Fail;
        found.reason = Latency::Reason::FtdiHolds;
        found.rulesFile = ownRules();
        if (!found.rulesFile.isEmpty())
            found.rule = QStringLiteral("ACTION==\"add\", SUBSYSTEM==\"usb-serial\", "
                                        "DRIVER==\"ftdi_sio\", ATTR{latency_timer}=\"1\"");
        return found;
    case Adapter::Kind::Usb:
        found.verdict = asked;
        found.reason = Latency::Reason::UsbAllowed;
        return found;
    case Adapter::Kind::Native:
        break;
    }
    found.verdict = asked;
    found.reason = Latency::Reason::Native;
    return found;
}

QString shellWord(const QString &word)
{
    static const QRegularExpression Plain(QStringLiteral("^[A-Za-z0-9_./~+:=-]+$"));
    // Words of these plain characters pass unquoted. Anything else is wrapped in single quotes
    // with each quote written as '\'', so it's becomes 'it'\''s'.
    if (Plain.match(word).hasMatch())
        return word;
    return QLatin1Char('\'') + QString(word).replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
           QLatin1Char('\'');
}

} // namespace PortCheck
