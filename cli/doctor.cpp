/*
 * Checks serial ports and the COM folder for the doctor command and prints one line for each
 * check, with fix lines under each failed one. PortCheck, ComLinks and the runner reach the
 * findings; this code only puts them into words through say, whose result folds into one pass
 * flag. Given ports are each described from their device path and also get a handshake with the
 * unit. With no ports given, every COM name the survey finds leading to a device is checked
 * without a handshake. The COM folder is always checked last, and any failure makes the status
 * NoPort instead of Done.
 */
#include "cli/doctor.h"

#include "cli/output.h"
#include "cli/portcommands.h"
#include "cli/runner.h"
#include "records/status.h"
#include "serial/comlinks.h"
#include "serial/comnames.h"
#include "serial/portcheck.h"
#include "serial/portsurvey.h"
#include "serial/serialdevice.h"

#include <QFileInfo>

// The doctor's words for what serial/'s checks find, one line a check and its fixes under a
// failed one. Where the system has no COM folder (Windows), COM names are the system's own.

namespace Commands {

namespace {

using PortCheck::Verdict;

// The closing step of every fix that adds a udev rule, because a new rule applies only after the
// reload and a fresh plug-in.
const char Reload[] = "then sudo udevadm control --reload, and plug the adapter in again";

// One check's line, and under a failed one its fixes. Returns whether the check passed: a note
// says what is so without counting against the port.
bool say(const Output &out, Verdict verdict, const QString &about, const QString &text,
         const QStringList &fixes = {})
{
    // The verdict's value picks the mark (ok, note, FAIL). Each mark is six characters wide, the
    // same as the fix lines' indent, so the texts line up in one column.
    static const char *const Marks[] = {"ok    ", "note  ", "FAIL  "};
    out.result(QLatin1String(Marks[int(verdict)]) + about + QStringLiteral(": ") + text);
    for (const QString &fix : fixes)
        out.result(QStringLiteral("      fix: ") + fix);
    // A note counts as passed, so only Fail clears the caller's pass flag.
    return verdict != Verdict::Fail;
}

QString notHere(const QString &what)
{
    return what + QStringLiteral(": does not apply on Windows");
}

QString addRule(const QString &rule, const QString &file)
{
    // Gives, for example, "add the line 'RULE' to FILE, then sudo udevadm control --reload, and
    // plug the adapter in again".
    return QStringLiteral("add the line '%1' to %2, %3").arg(rule, file, QLatin1String(Reload));
}

QString noDeviceFix()
{
    // Where COM names are links, the fix points at the link command; otherwise Device Manager
    // gives the COM number.
    if (ComLinks::applies())
        return QStringLiteral("plug the adapter in; tarvik2-cli ports --all lists the serial "
                              "devices the system has, tarvik2-cli link COMn DEVICE points a COM "
                              "name at one");
    return QStringLiteral("plug the adapter in; tarvik2-cli ports --all lists the serial ports "
                          "the system has, and Device Manager shows each one's COM number");
}

QString joinFix(const QString &join)
{
    // With no command to join the group, the fix is only to log in again.
    return join.isEmpty() ? QStringLiteral("log in again")
                          : join + QStringLiteral(", then log in again");
}

bool checkAccess(const Output &out, const QString &about, const QString &node)
{
    using Reason = PortCheck::Access::Reason;
    const PortCheck::Access found = PortCheck::access(node);
    const NodeAccess::Account &account = found.account;
    // This text is built once and serves each of the four refusal reasons below.
    const QString denied =
        QStringLiteral("you may not read and write it (owner %1, group %2, mode %3)")
            .arg(account.owner, account.group, account.mode);
    switch (found.reason) {
    case Reason::Allowed:
        return say(out, found.verdict, about,
                   QStringLiteral("the device is there, and you may read and write it"));
    case Reason::GroupMayNot: {
        QString fix = found.handOver + QStringLiteral(" (until it is plugged in again)");
        // Joining the group is added to the fix only when the account is not in it already for
        // this login; the hand-over alone lasts until the next plug-in.
        if (account.inDialout != NodeAccess::Member::Now)
            fix += QStringLiteral(", and ") + joinFix(found.join);
        return say(out, found.verdict, about, denied + QStringLiteral(": its group may not either"),
                   {fix});
    }
    case Reason::JoinedLater:
        return say(out, found.verdict, about,
                   denied + QStringLiteral("; you were added to the group %1 after this login "
                                           "started")
                                .arg(account.group),
                   {joinFix(found.join)});
    case Reason::NotInGroup:
        return say(out, found.verdict, about,
                   denied + QStringLiteral("; you are not in the group %1").arg(account.group),
                   {joinFix(found.join)});
    case Reason::RefusedInGroup:
        return say(out, found.verdict, about,
                   denied + QStringLiteral("; you are in the group %1, and the system refuses it "
                                           "all the same")
                                .arg(account.group));
    case Reason::NotApplicable:
        // Two lines on a system without these permissions: an ok that the port exists, then the
        // verdict that the checks do not apply.
        say(out, Verdict::Ok, about, QStringLiteral("the system has the port"));
        return say(out, found.verdict, about,
                   notHere(QStringLiteral("the dialout group and the device's permissions")));
    }
    // Reached only by a reason value outside the switch's cases; it counts as a failure.
    return false;
}

bool checkHolders(const Output &out, const QString &about, const QString &node)
{
    using Reason = PortCheck::Holders::Reason;
    const PortCheck::Holders found = PortCheck::holders(node);
    const QString close = QStringLiteral("close the port in that program, or end it");
    switch (found.reason) {
    case Reason::NoneHolds:
        return say(out, found.verdict, about, QStringLiteral("no other program holds it"));
    case Reason::Opens:
        return say(out, found.verdict, about,
                   QStringLiteral("it opens: no other program holds it"));
    case Reason::Held: {
        QStringList names;
        // Each holder is described on its own and marked when it was found by its lock file, not
        // by an open handle.
        for (const PortHolders::Holder &holder : found.holders)
            names << PortHolders::describe({holder}) +
                         (holder.lockFile ? QStringLiteral(" by its lock file") : QString());
        return say(out, found.verdict, about,
                   QStringLiteral("held by %1: the tool cannot have the line to itself")
                       .arg(names.join(QStringLiteral(", "))),
                   {close});
    }
    case Reason::HeldUnnamed:
        return say(out, found.verdict, about,
                   QStringLiteral("another program holds it (Windows does not say which): the "
                                  "tool cannot have the line to itself"),
                   {close});
    case Reason::DoesNotOpen:
        // A port that does not open falls through to the last line, which gives the open failure's
        // text.
        break;
    }
    return say(out, found.verdict, about,
               QStringLiteral("it does not open (%1)").arg(openFailureText(found.failure)));
}

bool checkBrltty(const Output &out, const QString &about, const SerialDevice &device)
{
    using Reason = PortCheck::Brltty::Reason;
    const PortCheck::Brltty found = PortCheck::brltty(device);
    switch (found.reason) {
    case Reason::NoUsb:
        return say(out, found.verdict, about,
                   QStringLiteral("no USB adapter, so brltty's rules pass it by"));
    case Reason::NotInstalled:
        return say(out, found.verdict, about, QStringLiteral("brltty is not installed"));
    case Reason::NoRuleTakes:
        return say(out, found.verdict, about,
                   QStringLiteral("brltty is installed, and none of its udev rules takes %1")
                       .arg(found.vidPid));
    case Reason::RulesTake: {
        QStringList places;
        for (const Udev::RuleLine &line : found.rules)
            places << QStringLiteral("%1:%2").arg(line.file).arg(line.line);
        return say(out, found.verdict, about,
                   QStringLiteral("brltty's udev rules take %1 for a braille display (%2): it "
                                  "takes the adapter about half a second after it appears, and "
                                  "the port vanishes")
                       .arg(found.vidPid, places.join(QStringLiteral(", "))),
                   {QStringLiteral("sudo apt-get remove brltty, or mask the rule: ") +
                    found.masks.join(QStringLiteral(" && ")) +
                    QStringLiteral("; then plug the adapter in again")});
    }
    case Reason::NotApplicable:
        break;
    }
    return say(out, found.verdict, about, notHere(QStringLiteral("brltty")));
}

bool checkModemManager(const Output &out, const QString &about, const SerialDevice &device)
{
    using Reason = PortCheck::ModemManager::Reason;
    const PortCheck::ModemManager found = PortCheck::modemManager(device);
    switch (found.reason) {
    case Reason::NotRunning:
        return say(out, found.verdict, about, QStringLiteral("ModemManager is not running"));
    case Reason::ToldToLeave:
        return say(out, found.verdict, about,
                   QStringLiteral("ModemManager runs, and udev tells it to leave this device "
                                  "alone"));
    case Reason::PseudoTerminal:
        return say(out, found.verdict, about,
                   QStringLiteral("ModemManager runs, and never probes a pseudo-terminal"));
    case Reason::MayProbe:
        return say(out, found.verdict, about,
                   QStringLiteral("ModemManager runs and may probe this port: it sends modem "
                                  "commands down the line when the port appears"),
                   {addRule(found.rule, found.rulesFile)});
    case Reason::NotApplicable:
        break;
    }
    return say(out, found.verdict, about, notHere(QStringLiteral("ModemManager and udev's rules")));
}

bool checkLatency(const Output &out, const QString &about, const QString &node)
{
    using Reason = PortCheck::Latency::Reason;
    using LowLatency = SerialChannel::LowLatency;
    const PortCheck::Latency found = PortCheck::latency(node);
    if (found.reason == Reason::DoesNotOpen)
        return say(out, found.verdict, about,
                   QStringLiteral("it does not open (%1), so its low-latency mode is not known")
                       .arg(openFailureText(found.failure)));
    // The driver's answer to the low-latency request becomes one of three phrases, and the
    // adapter's description follows after a semicolon.
    const QString request = found.request == LowLatency::Granted
                                ? QStringLiteral("low latency granted")
                            : found.request == LowLatency::Refused
                                ? QStringLiteral("the driver refused low latency")
                                : QStringLiteral("the driver takes no low-latency request");
    const QString line = request + QStringLiteral("; ") + adapterText(found.adapter);
    switch (found.reason) {
    case Reason::FtdiAtOne:
    // DoesNotOpen was answered above; it and FtdiAtOne end at the plain line after the switch.
    case Reason::DoesNotOpen:
        break;
    case Reason::FtdiHolds:
        return say(out, found.verdict, about,
                   line + QStringLiteral(": the chip holds the end of each reply for its "
                                         "timer, and every exchange waits %1 ms for a quiet "
                                         "line")
                              .arg(found.adapter.settleMs),
                   {found.rule.isEmpty()
                        ? QStringLiteral("in Device Manager, open the port's Properties, Port "
                                         "Settings, Advanced, and set Latency Timer (msec) to 1; "
                                         "then plug the adapter in again")
                        : addRule(found.rule, found.rulesFile)});
    case Reason::UsbAllowed:
        return say(out, found.verdict, about,
                   line + QStringLiteral(": the tool allows for such a chip's delay either way"));
    case Reason::Native:
        return say(out, found.verdict, about,
                   line + QStringLiteral(": bytes come as they cross the line, so it needs none"));
    }
    return say(out, found.verdict, about, line);
}

bool checkHandshake(const Runner &run, const QString &about, const Port &port)
{
    const Output &out = run.out();
    // The handshake runs through the runner, with its notes prefixed by the port's label. A port
    // that fails to open gets no fix line, and every other failure is read as no unit answering.
    const int status =
        run.onPort(port, out.prefixed(about + QStringLiteral(": ")),
                   [](Session &session, const Output &) { return session.connect(); });
    if (status == Status::Done)
        return say(out, Verdict::Ok, about, QStringLiteral("a unit answered the handshake"));
    if (status == Status::NoPort)
        return say(out, Verdict::Fail, about,
                   QStringLiteral("the port did not open for the handshake"));
    return say(out, Verdict::Fail, about, QStringLiteral("no unit answered the handshake"),
               {QStringLiteral("see that the unit is powered and its cable is on this port")});
}

// Whether every link of the COM folder leads to a serial device.
bool checkComFolder(const Output &out)
{
    using PortCheck::shellWord;
    using Folder = ComLinks::Audit::Folder;
    const ComLinks::Audit audit = ComLinks::audit();
    const QString about = QStringLiteral("COM folder ") + audit.path;
    switch (audit.folder) {
    case Folder::NotApplicable:
        return say(out, Verdict::Note, QStringLiteral("COM folder"),
                   notHere(QStringLiteral("COM1 to COM40 are the system's own ports "
                                          "(\\\\.\\COMn), linked nowhere")));
    case Folder::Missing:
        // With no folder every COM name falls back to the fixed table, which is a working setup,
        // so this passes.
        return say(out, Verdict::Ok, about,
                   QStringLiteral("not there: every COM name takes the fixed table"));
    case Folder::NotAFolder:
        return say(out, Verdict::Fail, about,
                   QStringLiteral("is no folder, so no COM name can be linked: every COM name "
                                  "takes the fixed table"),
                   {QStringLiteral("move it away; tarvik2-cli link makes the folder")});
    case Folder::Present:
        break;
    }
    // The fix names the folder unless it is the one the tool finds by itself.
    const bool own = audit.path == ComNames::defaultLinkFolder();
    // Because the folder in this fix is named only when it is not the default, a pasted fix
    // reaches the same folder. With /tmp/com it reads "tarvik2-cli --com-dir /tmp/com link
    // --remove COM3".
    const QString tool =
        own ? QStringLiteral("tarvik2-cli ")
            : QStringLiteral("tarvik2-cli --com-dir %1 ").arg(shellWord(audit.path));
    QStringList dangling;
    QStringList fixes;
    QStringList odd;
    for (const ComLinks::Flaw &flaw : audit.flaws) {
        const QString name = ComNames::name(flaw.index);
        // An odd entry must be moved away by hand, since link refuses to replace anything that is
        // not a link; a dangling link only needs removing.
        if (flaw.odd) {
            odd << name + QStringLiteral(" is ") + oddEntryText(*flaw.odd);
            fixes << QStringLiteral("move ") + shellWord(flaw.path) +
                         QStringLiteral(" away, then ") + tool + QStringLiteral("link ") + name +
                         QStringLiteral(" DEVICE");
        } else {
            dangling << name + QStringLiteral(" -> ") + flaw.target;
            fixes << tool + QStringLiteral("link --remove ") + name;
        }
    }
    if (dangling.isEmpty() && odd.isEmpty())
        return say(out, Verdict::Ok, about, QStringLiteral("every link leads to something"));
    QStringList what;
    if (!dangling.isEmpty())
        what << QStringLiteral("links that lead nowhere: ") + dangling.join(QStringLiteral(", "));
    if (!odd.isEmpty())
        what << QStringLiteral("entries that lead to no serial device: ") +
                    odd.join(QStringLiteral(", "));
    return say(out, Verdict::Fail, about, what.join(QStringLiteral("; ")), fixes);
}

// The port opened by `path`, and the system's account of the device there (none when there is
// none).
bool checkPort(const Runner &run, const Port &port, const QString &path,
               const std::optional<SerialDevice> &device, bool handshake)
{
    const Output &out = run.out();
    if (!device) {
        const QFileInfo link(path);
        // With no device, the label shows where the path's link leads. When the port's name is
        // that same path, it is shown once.
        const QString target = link.isSymLink() ? link.symLinkTarget() : path;
        return say(out, Verdict::Fail,
                   port.name == target ? target : port.name + QLatin1Char(' ') + target,
                   openFailureText(Line::OpenFailure::NoDevice), {noDeviceFix()});
    }
    const QString &node = device->node;
    const QString about = port.name == node ? node : port.name + QLatin1Char(' ') + node;
    // Every check runs, whatever the ones before it found.
    bool passed = checkAccess(out, about, node);
    // &= and not &&, so a failed check never keeps the later ones from running and printing.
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
        for (const Port &port : *ports) {
            const QString path = port.devicePath();
            // Only ports named on the command line get the handshake.
            passed &= checkPort(run, port, path, SerialDevice::describe(path), true);
        }
    } else {
        const QList<PortSurvey::Reach> reached = PortSurvey::present();
        for (const PortSurvey::Reach &reach : reached) {
            Port port;
            port.name = ComNames::name(reach.index);
            port.index = reach.index;
            passed &= checkPort(run, port, reach.path, reach.device, false);
        }
        // Only reached with an empty survey, where passed is still true; the failing line then
        // sets it to false.
        if (reached.isEmpty())
            passed = say(out, Verdict::Fail, QStringLiteral("ports"),
                         QStringLiteral("no COM name leads to a serial device the system has"),
                         {noDeviceFix()});
    }
    // The COM folder is checked whether the ports were given or surveyed.
    passed &= checkComFolder(out);
    // Any failed check makes the status NoPort.
    return passed ? Status::Done : Status::NoPort;
}

} // namespace Commands
