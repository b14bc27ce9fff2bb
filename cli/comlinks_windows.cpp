#include "cli/output.h"
#include "cli/port.h"
#include "cli/portcommands.h"

// Windows: COMn is the system's own port, \\.\COMn; there is no COM folder to link in.

namespace Commands {

namespace {

int notOnWindows(const Output &out)
{
    return out.refuse(
        QStringLiteral("link does not apply on Windows: COM1 to COM40 are the "
                       "system's own ports (\\\\.\\COMn), and there is no COM folder; "
                       "Device Manager gives an adapter its COM number"));
}

} // namespace

int link(const Output &out, const QString &com, const QString &devicePath)
{
    Q_UNUSED(com);
    Q_UNUSED(devicePath);
    return notOnWindows(out);
}

int unlink(const Output &out, const QString &com)
{
    Q_UNUSED(com);
    return notOnWindows(out);
}

std::optional<QString> oddComEntry(const QString &path)
{
    Q_UNUSED(path);
    return std::nullopt;
}

} // namespace Commands
