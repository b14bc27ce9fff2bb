#include "serial/portcheck.h"

#include "serial/systemtree.h"

#include <QFileInfo>

// Linux: the device's permissions and the groups that grant them, the lock files and processes
// that hold it, brltty's and ModemManager's claims on it, and udev's rules that settle them.

namespace PortCheck {

namespace {

using NodeAccess::Member;

// What puts the user in the group, where logging in again is not all it takes.
QString joinCommand(Member member, const QString &group, const QString &user)
{
    if (member != Member::No)
        return QString();
    return QStringLiteral("sudo usermod -aG %1 %2")
        .arg(group, user.isEmpty() ? QStringLiteral("$USER") : user);
}

} // namespace

// It sorts after the system's own rules, so that what it sets stands.
QString ownRules() { return QStringLiteral("/etc/udev/rules.d/99-tarvik2.rules"); }

Access access(const QString &node)
{
    Access found;
    found.account = NodeAccess::of(node);
    const NodeAccess::Account &account = found.account;
    if (account.allowed)
        return found;
    found.verdict = Verdict::Fail;
    if (!account.groupMayUse) {
        // Serial ports belong to dialout: the device is handed to it, until it is plugged in
        // again.
        found.reason = Access::Reason::GroupMayNot;
        found.handOver =
            QStringLiteral("sudo chgrp dialout %1 && sudo chmod g+rw %1").arg(shellWord(node));
        found.join = joinCommand(account.inDialout, QStringLiteral("dialout"), account.user);
        return found;
    }
    switch (account.inGroup) {
    case Member::Now:
        found.reason = Access::Reason::RefusedInGroup;
        break;
    case Member::NextLogin:
        found.reason = Access::Reason::JoinedLater;
        break;
    case Member::No:
        found.reason = Access::Reason::NotInGroup;
        found.join = joinCommand(Member::No, account.group, account.user);
        break;
    }
    return found;
}

Holders holders(const QString &node)
{
    Holders found;
    found.holders = PortHolders::of(node);
    if (!found.holders.isEmpty()) {
        found.verdict = Verdict::Fail;
        found.reason = Holders::Reason::Held;
    }
    return found;
}

// brltty takes USB serial chips that some braille displays are built on for a display.
Brltty brltty(const SerialDevice &device)
{
    Brltty found;
    found.vidPid = device.vidPid();
    if (!device.usb())
        return found;
    const bool installed = QFileInfo::exists(SystemTree::path(QStringLiteral("/usr/bin/brltty"))) ||
                           QFileInfo::exists(SystemTree::path(QStringLiteral("/bin/brltty")));
    found.reason = Brltty::Reason::NotInstalled;
    if (!installed)
        return found;
    found.rules =
        Udev::linesPicking(QStringLiteral("*brltty*.rules"), device.vendorId, device.productId);
    found.reason = Brltty::Reason::NoRuleTakes;
    if (found.rules.isEmpty())
        return found;
    found.verdict = Verdict::Fail;
    found.reason = Brltty::Reason::RulesTake;
    for (const Udev::RuleLine &line : found.rules) {
        // A file of the same name in /etc takes the place of the system's; an existing one
        // there is replaced by the mask.
        const QString etc = QStringLiteral("/etc/udev/rules.d/") + QFileInfo(line.file).fileName();
        const QString mask = QStringLiteral("sudo ln -s%1 /dev/null %2")
                                 .arg(line.file == etc ? QStringLiteral("f") : QString(), etc);
        if (!found.masks.contains(mask))
            found.masks << mask;
    }
    return found;
}

ModemManager modemManager(const SerialDevice &device)
{
    ModemManager found;
    if (!NodeAccess::programRunning(QStringLiteral("ModemManager")))
        return found;
    found.reason = ModemManager::Reason::ToldToLeave;
    if (Udev::property(device.node, QStringLiteral("ID_MM_DEVICE_IGNORE")) == QLatin1String("1"))
        return found;
    found.reason = ModemManager::Reason::PseudoTerminal;
    if (!device.usb() && device.node.startsWith(QLatin1String("/dev/pts/")))
        return found;
    const QString match =
        device.usb() ? QStringLiteral("ATTRS{idVendor}==\"%1\", ATTRS{idProduct}==\"%2\"")
                           .arg(device.vendorId, device.productId)
                     : QStringLiteral("KERNEL==\"%1\"").arg(QFileInfo(device.node).fileName());
    found.verdict = Verdict::Fail;
    found.reason = ModemManager::Reason::MayProbe;
    found.rule = match + QStringLiteral(", ENV{ID_MM_DEVICE_IGNORE}=\"1\"");
    found.rulesFile = ownRules();
    return found;
}

} // namespace PortCheck
