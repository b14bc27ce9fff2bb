#include "serial/comlinks.h"

// Windows: COMn is the system's own port, \\.\COMn, and its number is the driver's; there is no
// COM folder to link in. Nothing here changes anything.

namespace ComLinks {

namespace {

Change notMade()
{
    Change change;
    change.refusal = Change::Refusal::Failed;
    return change;
}

} // namespace

bool applies() { return false; }

std::optional<OddEntry> oddEntry(const QString &path)
{
    Q_UNUSED(path);
    return std::nullopt;
}

Audit audit() { return Audit{}; }

Choice choose(const QString &devicePath)
{
    Q_UNUSED(devicePath);
    Choice choice;
    choice.refusal = Choice::Refusal::NoDevice;
    return choice;
}

Change link(int index, const QString &target)
{
    Q_UNUSED(index);
    Q_UNUSED(target);
    return notMade();
}

Change unlink(int index)
{
    Q_UNUSED(index);
    return notMade();
}

} // namespace ComLinks
