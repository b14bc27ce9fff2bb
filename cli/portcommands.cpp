#include "cli/portcommands.h"

#include "cli/output.h"
#include "cli/port.h"
#include "records/status.h"
#include "serial/comnames.h"
#include "serial/portstate.h"
#include "serial/serialchannel.h"
#include "serial/serialdevice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Commands {

namespace {

// "free", "busy", or why the tool could not open the port now.
QString stateWord(const PortState &row)
{
    using Use = PortState::Use;
    switch (row.use()) {
    case Use::Free:
        return QStringLiteral("free");
    case Use::Busy:
        return QStringLiteral("busy");
    case Use::NoAccess:
    case Use::NoSerialPort:
    case Use::DoesNotOpen:
        break;
    }
    return openFailureText(row.failure);
}

QString stateText(const PortState &row)
{
    if (row.holders.isEmpty())
        return stateWord(row);
    return stateWord(row) + QStringLiteral(" (") + PortHolders::describe(row.holders) +
           QLatin1Char(')');
}

QString usbText(const SerialDevice &device)
{
    if (!device.usb())
        return QStringLiteral("no USB");
    return QStringLiteral("USB %1 %2")
        .arg(device.vidPid(), device.serial.isEmpty() ? QStringLiteral("no serial")
                                                      : QStringLiteral("serial ") + device.serial);
}

// The two first columns are what `ports` has always printed: scripts read them.
QString lineFor(const PortState &row)
{
    const QString stable = row.device.stableName();
    return QStringList{(row.com.isEmpty() ? QStringLiteral("-") : row.com) + QLatin1Char(' ') +
                           row.device.node,
                       stateText(row), stable.isEmpty() ? QStringLiteral("no stable name") : stable,
                       usbText(row.device), adapterText(row.adapter)}
        .join(QStringLiteral("  "));
}

QJsonObject jsonFor(const PortState &row)
{
    QJsonArray holders;
    for (const PortHolders::Holder &holder : row.holders)
        holders.append(QJsonObject{{QStringLiteral("pid"), holder.pid},
                                   {QStringLiteral("program"), holder.program}});
    const auto orNull = [](const QString &text) {
        return text.isEmpty() ? QJsonValue() : QJsonValue(text);
    };
    return QJsonObject{
        {QStringLiteral("com"), orNull(row.com)},
        {QStringLiteral("device"), row.device.node},
        {QStringLiteral("state"), stateWord(row)},
        {QStringLiteral("holders"), holders},
        {QStringLiteral("by_id"), orNull(row.device.byId)},
        {QStringLiteral("by_path"), orNull(row.device.byPath)},
        {QStringLiteral("vid"), orNull(row.device.vendorId)},
        {QStringLiteral("pid"), orNull(row.device.productId)},
        {QStringLiteral("serial"), orNull(row.device.serial)},
        {QStringLiteral("driver"), orNull(row.adapter.driver)},
        {QStringLiteral("latency_timer_ms"),
         row.adapter.latencyMs >= 0 ? QJsonValue(row.adapter.latencyMs) : QJsonValue()},
        {QStringLiteral("quiet_line_ms"), row.adapter.settleMs},
    };
}

} // namespace

QString openFailureText(Line::OpenFailure failure)
{
    using Failure = Line::OpenFailure;
    switch (failure) {
    case Failure::NoDevice:
        return QStringLiteral("no such device");
    case Failure::Permission:
        return QStringLiteral("permission denied");
    case Failure::Busy:
        return QStringLiteral("busy: another program holds the port");
    case Failure::NotSerial:
        return QStringLiteral("not a serial port");
    case Failure::NoIndex:
    case Failure::None:
    case Failure::Other:
        break;
    }
    return QStringLiteral("the system refused to open it");
}

QString adapterText(const Adapter &adapter)
{
    const QString driver =
        adapter.driver.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(adapter.driver);
    QString kind;
    switch (adapter.kind) {
    case Adapter::Kind::Native:
        kind = QStringLiteral("native line") + driver;
        break;
    case Adapter::Kind::Ftdi:
        kind =
            QStringLiteral("FTDI USB adapter") + driver +
            (adapter.latencyMs >= 0 ? QStringLiteral(", latency timer %1 ms").arg(adapter.latencyMs)
                                    : QStringLiteral(", latency timer unknown"));
        break;
    case Adapter::Kind::Usb:
        kind = QStringLiteral("USB adapter") + driver;
        break;
    }
    return kind + QStringLiteral(", quiet line %1 ms").arg(adapter.settleMs);
}

int ports(const Output &out, const PortsOptions &options)
{
    QList<PortState> rows;
    QStringList reached;
    const QString folder = ComNames::linkFolder();
    for (int index = 0; index < ComNames::Count; ++index) {
        const QString entry = folder + QLatin1Char('/') + ComNames::name(index);
        if (const std::optional<QString> odd = oddComEntry(entry)) {
            out.note(ComNames::name(index) + QStringLiteral(": ") + entry + QStringLiteral(" is ") +
                     *odd + QStringLiteral("; it reaches no serial device"));
            continue;
        }
        const std::optional<SerialDevice> device =
            SerialDevice::describe(ComNames::devicePath(index));
        if (!device || device->idleUart)
            continue;
        rows << PortState::of(ComNames::name(index), *device);
        reached << device->node;
    }
    if (options.all) {
        for (const SerialDevice &device : SerialDevice::present()) {
            if (!reached.contains(device.node))
                rows << PortState::of(QString(), device);
        }
    }
    if (options.json) {
        QJsonArray list;
        for (const PortState &row : rows)
            list.append(jsonFor(row));
        const QByteArray text = QJsonDocument(list).toJson(QJsonDocument::Indented);
        for (const QByteArray &line : text.trimmed().split('\n')) {
            if (!out.result(QString::fromUtf8(line)))
                return Status::BadInput;
        }
        return Status::Done;
    }
    for (const PortState &row : rows) {
        if (!out.result(lineFor(row)))
            return Status::BadInput;
    }
    return Status::Done;
}

} // namespace Commands
