#pragma once

#include "serial/adapter.h"
#include "serial/line.h"
#include "serial/nodeaccess.h"
#include "serial/portholders.h"
#include "serial/serialchannel.h"
#include "serial/serialdevice.h"
#include "serial/udev.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What may keep a program from a serial port, check by check, as the system accounts for it:
// each check returns its verdict, why (one reason per outcome) and the facts its wording
// needs. Fixes that are commands or udev rule lines come ready to run or to paste, in the
// shell's or udev's syntax; the words around them are the caller's. Every check runs whatever
// the others found. One file per platform: where a check is Linux's alone (groups, brltty,
// ModemManager, udev), Windows returns NotApplicable.
namespace PortCheck {

// Note: says what is so without counting against the port.
enum class Verdict { Ok, Note, Fail };

// Whether the user may read and write the device node.
struct Access {
    enum class Reason {
        Allowed,
        GroupMayNot,    // the node's group may not read and write it either
        JoinedLater,    // the user joined the node's group after this login started
        NotInGroup,     // the user is not in the node's group
        RefusedInGroup, // the user is in the group, and the system refuses all the same
        NotApplicable,  // no such permissions (Windows): the system has the port, an open tells
    };
    Verdict verdict = Verdict::Ok;
    Reason reason = Reason::Allowed;
    NodeAccess::Account account;
    // GroupMayNot: the commands that hand the node to dialout, the serial ports' group, until
    // it is plugged in again.
    QString handOver;
    // The command that adds the user to the group that grants the node (dialout for
    // GroupMayNot, the node's group for NotInGroup); empty when a new login is all it takes
    // (Member::NextLogin) or the user is in it now.
    QString join;
};
Access access(const QString &node);

// Whether another program holds the port.
struct Holders {
    enum class Reason {
        NoneHolds,   // the system names no holder
        Opens,       // it names none at all (Windows), and the port opens
        Held,        // holders names them
        HeldUnnamed, // the port is refused as held, and the system does not say by whom
        DoesNotOpen, // failure says why
    };
    Verdict verdict = Verdict::Ok;
    Reason reason = Reason::NoneHolds;
    QList<PortHolders::Holder> holders;
    Line::OpenFailure failure = Line::OpenFailure::None;
};
Holders holders(const QString &node);

// Whether brltty takes the USB adapter for a braille display: it takes the adapter about half
// a second after it appears, and the port vanishes.
struct Brltty {
    enum class Reason { NoUsb, NotInstalled, NoRuleTakes, RulesTake, NotApplicable };
    Verdict verdict = Verdict::Ok;
    Reason reason = Reason::NoUsb;
    QString vidPid;              // "1a86:7523"
    QList<Udev::RuleLine> rules; // RulesTake: the rule lines that take it
    QStringList masks;           // RulesTake: the commands that mask each file of them, once
};
Brltty brltty(const SerialDevice &device);

// Whether ModemManager may probe the port, sending modem commands down the line when it
// appears.
struct ModemManager {
    enum class Reason { NotRunning, ToldToLeave, PseudoTerminal, MayProbe, NotApplicable };
    Verdict verdict = Verdict::Ok;
    Reason reason = Reason::NotRunning;
    QString rule;      // MayProbe: the udev rule line that tells it to leave the device alone
    QString rulesFile; // MayProbe: the file to add it to
};
ModemManager modemManager(const SerialDevice &device);

// Whether replies reach the program as they cross the line: the low-latency request, and the
// adapter behind the port with its settle window.
struct Latency {
    enum class Reason {
        DoesNotOpen, // failure says why; nothing is known
        FtdiAtOne,   // an FTDI chip whose latency timer is 1 ms
        FtdiHolds,   // an FTDI chip that holds the end of each reply for its timer
        UsbAllowed,  // another USB chip, whose delay the settle window allows for
        Native,      // bytes come as they cross the line
    };
    Verdict verdict = Verdict::Ok;
    Reason reason = Reason::Native;
    Line::OpenFailure failure = Line::OpenFailure::None;
    SerialChannel::LowLatency request = SerialChannel::LowLatency::Unsupported;
    Adapter adapter;
    // FtdiHolds: the udev rule line that sets the timer to 1 ms for good, and the file to add
    // it to; both empty where the system has no udev (Windows: the driver's own settings).
    QString rule;
    QString rulesFile;
};
Latency latency(const QString &node);

// The udev rules file the fixes add their lines to; empty where the system has no udev.
QString ownRules();

// A word as the shell takes it: quoted where it holds anything but a path's plain characters.
QString shellWord(const QString &word);

} // namespace PortCheck
