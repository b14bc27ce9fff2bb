#pragma once

#include "serial/serialdevice.h"

#include <QList>
#include <QString>
#include <optional>

// The COM folder's links (see ComNames), which name the devices COM names reach: what an entry
// of the folder is, which name of a device a link is best made by, and the links made and
// removed. Each answer is a value; the caller words it. Linux only: elsewhere applies() is
// false, and the COM names are the system's own.
namespace ComLinks {

// Whether COM names are links this system lets a user make.
bool applies();

// What a file is, by its type.
enum class FileKind { Regular, Folder, Fifo, Socket, BlockDevice, CharacterDevice, Unknown };

// An entry of the COM folder that is no link to a serial device.
struct OddEntry {
    enum class Shape {
        NotALink, // `kind` is the entry's own
        LinkLoop,
        LinkTo, // a link to `kind`, which is no character device
    };
    Shape shape = Shape::NotALink;
    FileKind kind = FileKind::Unknown;
};
// Nothing for a link to a character device, one that leads nowhere (a device unplugged), or no
// entry at all.
std::optional<OddEntry> oddEntry(const QString &path);

// COMn's entry in the COM folder, and what is amiss with it: an odd entry, or (`odd` unset) a
// link that leads nowhere and what it points at.
struct Flaw {
    int index = -1; // 0 for COM1
    QString path;   // the entry's path in the folder
    std::optional<OddEntry> odd;
    QString target; // the link's own target, when it leads nowhere
};

// The COM folder as a whole: whether it is there and is a folder, and, when it is, each entry
// that leads to no serial device, COM1 first.
struct Audit {
    enum class Folder {
        NotApplicable, // no COM folder on this system: the COM names are its own
        Missing,       // every COM name takes the fixed table
        NotAFolder,    // something else stands there: no COM name can be linked
        Present,
    };
    Folder folder = Folder::NotApplicable;
    QString path; // the COM folder
    QList<Flaw> flaws;
};
Audit audit();

// The most stable name a link to a serial device can be made by: the chip's own serial goes
// wherever the adapter is plugged in (by-id); the socket holds only while it stays in that
// socket (by-path); the node only until the next plug-in.
struct Target {
    enum class Basis { ById, ByPath, Node };
    Basis basis = Basis::Node;
    QString path;                     // what the link will point at
    SerialDevice device;              // the device the link is for
    std::optional<SerialDevice> twin; // a present adapter reporting the same VID:PID and serial
};
struct Choice {
    enum class Refusal {
        None,
        NoDevice,           // nothing there, or nothing the system describes
        NotCharacterDevice, // `kind` says what is there instead
        NotSerial,          // a character device that is no serial port
    };
    Refusal refusal = Refusal::None;
    FileKind kind = FileKind::Unknown;
    std::optional<Target> target; // set when refusal is None
};
// Only a serial device is linked: the link is what a COM name opens as the unit's port.
Choice choose(const QString &devicePath);

// A link made or removed in the COM folder, or why not.
struct Change {
    enum class Refusal {
        None,
        NotALink, // `name` is there and no link; it is left as it is
        NoLink,   // removal: there is no link `name`
        NoFolder, // the COM folder `folder` could not be made
        Failed,   // the system refused; `error` says why
    };
    Refusal refusal = Refusal::None;
    QString name;   // the link's path in the folder
    QString folder; // the COM folder
    QString error;
};
// Points COM name `index` (0 for COM1) at `target`. A new link is made under a temporary name
// and renamed over the old one, so the name never goes missing.
Change link(int index, const QString &target);
Change unlink(int index);

} // namespace ComLinks
