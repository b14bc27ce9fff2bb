#include "cli/portcommands.h"

#include "cli/output.h"
#include "records/status.h"
#include "serial/comlinks.h"
#include "serial/comnames.h"
#include "serial/portstate.h"
#include "serial/portsurvey.h"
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

// What a file is, by its type: "a regular file", "a folder"...
QString kindText(ComLinks::FileKind kind)
{
    using Kind = ComLinks::FileKind;
    switch (kind) {
    case Kind::Regular:
        return QStringLiteral("a regular file");
    case Kind::Folder:
        return QStringLiteral("a folder");
    case Kind::Fifo:
        return QStringLiteral("a FIFO");
    case Kind::Socket:
        return QStringLiteral("a socket");
    case Kind::BlockDevice:
        return QStringLiteral("a block device");
    case Kind::CharacterDevice:
        return QStringLiteral("a character device");
    case Kind::Unknown:
        break;
    }
    return QStringLiteral("a file of an unknown kind");
}

// The COM name given to link or unlink, checked: its index, or the refusal said.
std::optional<int> linkIndex(const Output &out, const QString &com)
{
    if (!ComLinks::applies()) {
        out.refuse(QStringLiteral("link does not apply on Windows: COM1 to COM40 are the "
                                  "system's own ports (\\\\.\\COMn), and there is no COM folder; "
                                  "Device Manager gives an adapter its COM number"));
        return std::nullopt;
    }
    const std::optional<int> index = ComNames::index(com);
    if (!index)
        out.refuse(QStringLiteral("'%1' is no COM name: give COM1 to COM40").arg(com));
    return index;
}

// The warnings a link by a less stable name than the chip's own serial calls for.
void warnOfTarget(const Output &out, const ComLinks::Target &target, const QString &com)
{
    const SerialDevice &device = target.device;
    if (target.twin)
        out.note(QStringLiteral("warning: %1 and %2 both report USB %3 serial %4: their by-id "
                                "names cannot tell them apart")
                     .arg(device.node, target.twin->node, device.vidPid(), device.serial));
    switch (target.basis) {
    case ComLinks::Target::Basis::ById:
        break;
    case ComLinks::Target::Basis::ByPath: {
        const QString why = device.serial.isEmpty()
                                ? QStringLiteral("reports no serial")
                                : QStringLiteral("reports serial %1, which other adapters share")
                                      .arg(device.serial);
        out.note(QStringLiteral("warning: the adapter %1, so %2 is now tied to the USB socket it "
                                "is plugged into (%3); plugged into another socket it is not found")
                     .arg(why, com, device.usbPort.isEmpty() ? device.byPath : device.usbPort));
        break;
    }
    case ComLinks::Target::Basis::Node:
        out.note(QStringLiteral("warning: %1 has no stable name, so %2 points at the node "
                                "itself, which may name another device after the next plug-in")
                     .arg(device.node, com));
        break;
    }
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

QString oddEntryText(const ComLinks::OddEntry &odd)
{
    switch (odd.shape) {
    case ComLinks::OddEntry::Shape::NotALink:
        return kindText(odd.kind) + QStringLiteral(", not a link");
    case ComLinks::OddEntry::Shape::LinkLoop:
        return QStringLiteral("a link loop");
    case ComLinks::OddEntry::Shape::LinkTo:
        break;
    }
    return QStringLiteral("a link to ") + kindText(odd.kind);
}

int link(const Output &out, const QString &com, const QString &devicePath)
{
    const std::optional<int> index = linkIndex(out, com);
    if (!index)
        return Status::BadInput;
    const ComLinks::Choice choice = ComLinks::choose(devicePath);
    switch (choice.refusal) {
    case ComLinks::Choice::Refusal::None:
        break;
    case ComLinks::Choice::Refusal::NoDevice:
        return out.refuse(QStringLiteral("no device at ") + devicePath);
    case ComLinks::Choice::Refusal::NotCharacterDevice:
        return out.refuse(devicePath + QStringLiteral(" is ") + kindText(choice.kind) +
                          QStringLiteral(", no serial device"));
    case ComLinks::Choice::Refusal::NotSerial:
        return out.refuse(devicePath + QStringLiteral(": ") +
                          openFailureText(Line::OpenFailure::NotSerial));
    }
    const QString name = ComNames::name(*index);
    warnOfTarget(out, *choice.target, name);
    const ComLinks::Change made = ComLinks::link(*index, choice.target->path);
    switch (made.refusal) {
    case ComLinks::Change::Refusal::None:
        break;
    case ComLinks::Change::Refusal::NotALink:
    case ComLinks::Change::Refusal::NoLink:
        return out.refuse(QStringLiteral("%1 is no link; it is left as it is").arg(made.name));
    case ComLinks::Change::Refusal::NoFolder:
        return out.refuse(QStringLiteral("cannot make the COM folder %1").arg(made.folder));
    case ComLinks::Change::Refusal::Failed:
        return out.refuse(QStringLiteral("cannot make the link %1: %2").arg(made.name, made.error));
    }
    out.result(QStringLiteral("%1 -> %2").arg(name, choice.target->path));
    return Status::Done;
}

int unlink(const Output &out, const QString &com)
{
    const std::optional<int> index = linkIndex(out, com);
    if (!index)
        return Status::BadInput;
    const ComLinks::Change removed = ComLinks::unlink(*index);
    switch (removed.refusal) {
    case ComLinks::Change::Refusal::None:
        break;
    case ComLinks::Change::Refusal::NotALink:
        return out.refuse(QStringLiteral("%1 is no link; it is left as it is").arg(removed.name));
    case ComLinks::Change::Refusal::NoLink:
        return out.refuse(QStringLiteral("there is no link %1").arg(removed.name));
    case ComLinks::Change::Refusal::NoFolder:
    case ComLinks::Change::Refusal::Failed:
        return out.refuse(QStringLiteral("cannot remove %1").arg(removed.name));
    }
    out.result(QStringLiteral("%1 removed").arg(ComNames::name(*index)));
    return Status::Done;
}

int ports(const Output &out, const PortsOptions &options)
{
    const PortSurvey::Listing listing = PortSurvey::list(options.all);
    for (const ComLinks::Flaw &flaw : listing.odd)
        out.note(ComNames::name(flaw.index) + QStringLiteral(": ") + flaw.path +
                 QStringLiteral(" is ") + oddEntryText(*flaw.odd) +
                 QStringLiteral("; it reaches no serial device"));
    const QList<PortState> &rows = listing.rows;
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
