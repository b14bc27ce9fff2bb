/*
 * Each check gathers facts through the serial helpers, turns them into one verdict line through
 * say() on every path, and returns what say() returns, so the caller can count passes. A failed
 * verdict carries fixes written as shell commands the user can paste: paths go through shellWord,
 * and every udev rule line names OwnRules and ends with the Reload step. noDeviceFix and
 * latencyFix only return text for the caller to put under a verdict of its own.
 */
#include "cli/doctorchecks.h"

#include "cli/portcommands.h"
#include "serial/comnames.h"
#include "serial/nodeaccess.h"
#include "serial/portholders.h"
#include "serial/systemtree.h"
#include "serial/udev.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

// Linux: the device's permissions and the groups that grant them, the lock files and processes
// that hold it, brltty's and ModemManager's claims on it, udev's rules that settle them, and
// the COM folder's links.

namespace Commands::DoctorChecks {

namespace {

// The rules file the fixes add their lines to: it sorts after the system's own rules, so that
// what it sets stands.
const char OwnRules[] = "/etc/udev/rules.d/99-tarvik2.rules";
// udev reads a changed rules file only after this reload and applies rules when a device is added,
// so the fix ends with plugging the adapter in again.
const char Reload[] = "then sudo udevadm control --reload, and plug the adapter in again";

// A word as the shell takes it: quoted where it holds anything but a path's plain characters.
QString shellWord(const QString &word)
{
    // "/dev/ttyUSB0" matches and is returned bare; "/home/my folder" holds a space and is quoted
    // as '/home/my folder'.
    static const QRegularExpression Plain(QStringLiteral("^[A-Za-z0-9_./~+:=-]+$"));
    if (Plain.match(word).hasMatch())
        return word;
    // Inside single quotes nothing is special but the quote itself, so each ' becomes '\'' (close,
    // an escaped quote, reopen): "it's" turns into 'it'\''s'.
    return QLatin1Char('\'') + QString(word).replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
           QLatin1Char('\'');
}

using NodeAccess::Member;

// What puts the user in the group: logging in again, or being added first.
QString joinFix(Member member, const QString &group, const QString &user)
{
    // NextLogin means the group already lists the user but this session does not have it yet, so
    // only a new login helps.
    if (member == Member::NextLogin)
        return QStringLiteral("log in again");
    // With no known user name, $USER is left for the shell to fill in.
    return QStringLiteral("sudo usermod -aG %1 %2, then log in again")
        .arg(group, user.isEmpty() ? QStringLiteral("$USER") : user);
}

} // namespace

bool checkAccess(const Output &out, const QString &about, const QString &node)
{
    const NodeAccess::Account access = NodeAccess::of(node);
    if (access.allowed)
        return say(out, Mark::Ok, about,
                   QStringLiteral("the device is there, and you may read and write it"));
    // The group that owns the node, which the rest of the check names in its fixes.
    const QString &group = access.group;
    const QString denied =
        QStringLiteral("you may not read and write it (owner %1, group %2, mode %3)")
            .arg(access.owner, group, access.mode);
    // If the node's own group may not read and write it, joining that group would not help, so the
    // fix hands the node to dialout instead.
    if (!access.groupMayUse) {
        // Serial ports belong to dialout: the device is handed to it, until it is plugged in
        // again.
        QString fix = QStringLiteral("sudo chgrp dialout %1 && sudo chmod g+rw %1 (until it is "
                                     "plugged in again)")
                          .arg(shellWord(node));
        // Already being in dialout needs nothing more; NextLogin adds "log in again", No adds the
        // usermod line.
        if (access.inDialout != Member::Now)
            fix += QStringLiteral(", and ") +
                   joinFix(access.inDialout, QStringLiteral("dialout"), access.user);
        return say(out, Mark::Fail, about, denied + QStringLiteral(": its group may not either"),
                   {fix});
    }
    // Here the group may use the node, so the verdict rests on whether the user is in it.
    switch (access.inGroup) {
    case Member::Now:
        break;
    case Member::NextLogin:
        return say(out, Mark::Fail, about,
                   denied + QStringLiteral("; you were added to the group %1 after this login "
                                           "started")
                                .arg(group),
                   {joinFix(Member::NextLogin, group, access.user)});
    case Member::No:
        return say(out, Mark::Fail, about,
                   denied + QStringLiteral("; you are not in the group %1").arg(group),
                   {joinFix(Member::No, group, access.user)});
    }
    // Reached only when the user is in the group now and the group may read and write, yet access
    // is still refused; no fix is offered.
    return say(out, Mark::Fail, about,
               denied + QStringLiteral("; you are in the group %1, and the system refuses it all "
                                       "the same")
                            .arg(group));
}

bool checkHolders(const Output &out, const QString &about, const QString &node)
{
    const QList<PortHolders::Holder> holders = PortHolders::of(node);
    if (holders.isEmpty())
        return say(out, Mark::Ok, about, QStringLiteral("no other program holds it"));
    // Each holder is described alone so that a holder known only by its lock file can be marked as
    // such.
    QStringList names;
    for (const PortHolders::Holder &holder : holders)
        names << PortHolders::describe({holder}) +
                     (holder.lockFile ? QStringLiteral(" by its lock file") : QString());
    return say(out, Mark::Fail, about,
               QStringLiteral("held by %1: the tool cannot have the line to itself")
                   .arg(names.join(QStringLiteral(", "))),
               {QStringLiteral("close the port in that program, or end it")});
}

// brltty takes USB serial chips that some braille displays are built on for a display.
bool checkBrltty(const Output &out, const QString &about, const SerialDevice &device)
{
    if (!device.usb())
        return say(out, Mark::Ok, about,
                   QStringLiteral("no USB adapter, so brltty's rules pass it by"));
    // brltty counts as installed when its program is at either of the two usual paths.
    const bool installed = QFileInfo::exists(SystemTree::path(QStringLiteral("/usr/bin/brltty"))) ||
                           QFileInfo::exists(SystemTree::path(QStringLiteral("/bin/brltty")));
    if (!installed)
        return say(out, Mark::Ok, about, QStringLiteral("brltty is not installed"));
    // Only rule lines in files named like brltty's that pick this adapter's vendor and product ids
    // count.
    const QList<Udev::RuleLine> lines =
        Udev::linesPicking(QStringLiteral("*brltty*.rules"), device.vendorId, device.productId);
    if (lines.isEmpty())
        return say(out, Mark::Ok, about,
                   QStringLiteral("brltty is installed, and none of its udev rules takes %1")
                       .arg(device.vidPid()));
    QStringList places;
    QStringList masks;
    for (const Udev::RuleLine &line : lines) {
        // Each place is shown as file:line, so the user can find the rule.
        places << QStringLiteral("%1:%2").arg(line.file).arg(line.line);
        const QString etc = QStringLiteral("/etc/udev/rules.d/") + QFileInfo(line.file).fileName();
        // A file of the same name in /etc/udev/rules.d overrides the packaged one, and a link to
        // /dev/null masks it. For /usr/lib/udev/rules.d/85-brltty.rules this gives "sudo ln -s
        // /dev/null /etc/udev/rules.d/85-brltty.rules"; if the rule already sits in /etc, -sf
        // replaces that file.
        const QString mask = QStringLiteral("sudo ln -s%1 /dev/null %2")
                                 .arg(line.file == etc ? QStringLiteral("f") : QString(), etc);
        // Several picking lines in one file yield a single mask command.
        if (!masks.contains(mask))
            masks << mask;
    }
    return say(out, Mark::Fail, about,
               QStringLiteral("brltty's udev rules take %1 for a braille display (%2): it takes "
                              "the adapter about half a second after it appears, and the port "
                              "vanishes")
                   .arg(device.vidPid(), places.join(QStringLiteral(", "))),
               {QStringLiteral("sudo apt-get remove brltty, or mask the rule: ") +
                masks.join(QStringLiteral(" && ")) +
                QStringLiteral("; then plug the adapter in again")});
}

bool checkModemManager(const Output &out, const QString &about, const SerialDevice &device)
{
    if (!NodeAccess::programRunning(QStringLiteral("ModemManager")))
        return say(out, Mark::Ok, about, QStringLiteral("ModemManager is not running"));
    // A device udev marks with ID_MM_DEVICE_IGNORE=1 is left alone by ModemManager, the same
    // property the fix below sets.
    if (Udev::property(device.node, QStringLiteral("ID_MM_DEVICE_IGNORE")) == QLatin1String("1"))
        return say(out, Mark::Ok, about,
                   QStringLiteral("ModemManager runs, and udev tells it to leave this device "
                                  "alone"));
    if (!device.usb() && device.node.startsWith(QLatin1String("/dev/pts/")))
        return say(out, Mark::Ok, about,
                   QStringLiteral("ModemManager runs, and never probes a pseudo-terminal"));
    // A USB adapter is matched by its vendor and product ids, so the rule follows it to whatever
    // node it gets; another port is matched by its kernel name, e.g. KERNEL=="ttyS0".
    const QString match =
        device.usb() ? QStringLiteral("ATTRS{idVendor}==\"%1\", ATTRS{idProduct}==\"%2\"")
                           .arg(device.vendorId, device.productId)
                     : QStringLiteral("KERNEL==\"%1\"").arg(QFileInfo(device.node).fileName());
    return say(out, Mark::Fail, about,
               QStringLiteral("ModemManager runs and may probe this port: it sends modem "
                              "commands down the line when the port appears"),
               {QStringLiteral("add the line '%1, ENV{ID_MM_DEVICE_IGNORE}=\"1\"' to %2, %3")
                    .arg(match, QLatin1String(OwnRules), QLatin1String(Reload))});
}

QString noDeviceFix()
{
    return QStringLiteral("plug the adapter in; tarvik2-cli ports --all lists the serial devices "
                          "the system has, tarvik2-cli link COMn DEVICE points a COM name at one");
}

QString latencyFix()
{
    return QStringLiteral("add the line 'ACTION==\"add\", SUBSYSTEM==\"usb-serial\", "
                          "DRIVER==\"ftdi_sio\", ATTR{latency_timer}=\"1\"' to %1, %2")
        .arg(QLatin1String(OwnRules), QLatin1String(Reload));
}

bool checkComFolder(const Output &out)
{
    const QString folder = ComNames::linkFolder();
    const QString about = QStringLiteral("COM folder ") + folder;
    const QFileInfo info(folder);
    // A folder path that is itself a link leading nowhere does not exist but is a symlink, so it
    // falls through to the next test and fails as no folder.
    if (!info.exists() && !info.isSymLink())
        return say(out, Mark::Ok, about,
                   QStringLiteral("not there: every COM name takes the fixed table"));
    if (!info.isDir())
        return say(out, Mark::Fail, about,
                   QStringLiteral("is no folder, so no COM name can be linked: every COM name "
                                  "takes the fixed table"),
                   {QStringLiteral("move it away; tarvik2-cli link makes the folder")});
    // The fix names the folder unless it is the one the tool finds by itself.
    const bool own = folder == QDir::homePath() + QStringLiteral("/.config/tarvik2/com");
    // For a folder given on the command line, e.g. /tmp/com, fixes read "tarvik2-cli --com-dir
    // /tmp/com link ..." so they act on the same folder.
    const QString tool = own ? QStringLiteral("tarvik2-cli ")
                             : QStringLiteral("tarvik2-cli --com-dir %1 ").arg(shellWord(folder));
    QStringList dangling;
    QStringList fixes;
    QStringList odd;
    // Every COM name the tool knows is looked at in the folder, whether or not an entry for it
    // exists.
    for (int index = 0; index < ComNames::Count; ++index) {
        const QString entry = folder + QLatin1Char('/') + ComNames::name(index);
        // An entry that is there but leads to no serial device has to be moved away before link
        // can put a link in its place, so it is not also checked as a link.
        if (const std::optional<QString> what = oddComEntry(entry)) {
            odd << ComNames::name(index) + QStringLiteral(" is ") + *what;
            fixes << QStringLiteral("move ") + shellWord(entry) + QStringLiteral(" away, then ") +
                         tool + QStringLiteral("link ") + ComNames::name(index) +
                         QStringLiteral(" DEVICE");
            continue;
        }
        const QFileInfo link(entry);
        // Only a link whose target is gone counts: plain files, missing entries and working links
        // are passed over.
        if (!link.isSymLink() || link.exists())
            continue;
        dangling << ComNames::name(index) + QStringLiteral(" -> ") + link.symLinkTarget();
        fixes << tool + QStringLiteral("link --remove ") + ComNames::name(index);
    }
    // Both kinds of problem are reported in one verdict, with a fix for each entry.
    if (dangling.isEmpty() && odd.isEmpty())
        return say(out, Mark::Ok, about, QStringLiteral("every link leads to something"));
    QStringList what;
    if (!dangling.isEmpty())
        what << QStringLiteral("links that lead nowhere: ") + dangling.join(QStringLiteral(", "));
    if (!odd.isEmpty())
        what << QStringLiteral("entries that lead to no serial device: ") +
                    odd.join(QStringLiteral(", "));
    return say(out, Mark::Fail, about, what.join(QStringLiteral("; ")), fixes);
}

} // namespace Commands::DoctorChecks
