#pragma once

#include <QString>

// Whether the user may read and write a device node, and where it is refused, why: the node's
// owner, group and mode against the groups the user has now and will have at the next login.
// On a system without such permissions (Windows) every node counts as allowed: only an open
// tells.
namespace NodeAccess {

// Whether the user is in a group with this login, only from the next one on, or not at all.
enum class Member { Now, NextLogin, No };

struct Account {
    bool allowed = true;
    QString owner;                 // the node's owner, by name where the system has one
    QString group;                 // its group, likewise
    QString mode;                  // "0660"
    bool groupMayUse = true;       // the group may read and write it
    Member inGroup = Member::No;   // the user in the node's group
    Member inDialout = Member::No; // the user in dialout, the serial ports' usual group
    QString user;                  // the user's login name; empty where the system names none
};

Account of(const QString &node);

// Whether a program of this name runs now, as far as the system shows other users' processes.
bool programRunning(const QString &program);

} // namespace NodeAccess
