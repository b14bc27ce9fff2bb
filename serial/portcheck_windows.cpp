#include "serial/portcheck.h"

// Windows: a port is there when the system lists it, and free when it opens: Windows grants a
// port to whoever opens it first and names no holder. Its groups, brltty, ModemManager and
// udev are Linux's: those checks do not apply here.

namespace PortCheck {

QString ownRules() { return QString(); }

Access access(const QString &node)
{
    Q_UNUSED(node);
    Access found;
    found.verdict = Verdict::Note;
    found.reason = Access::Reason::NotApplicable;
    return found;
}

Holders holders(const QString &node)
{
    Holders found;
    found.failure = SerialChannel::probeReason(node).failure;
    switch (found.failure) {
    case Line::OpenFailure::None:
        found.reason = Holders::Reason::Opens;
        return found;
    case Line::OpenFailure::Busy:
    case Line::OpenFailure::Permission:
        found.reason = Holders::Reason::HeldUnnamed;
        break;
    default:
        found.reason = Holders::Reason::DoesNotOpen;
        break;
    }
    found.verdict = Verdict::Fail;
    return found;
}

Brltty brltty(const SerialDevice &device)
{
    Q_UNUSED(device);
    Brltty found;
    found.verdict = Verdict::Note;
    found.reason = Brltty::Reason::NotApplicable;
    return found;
}

ModemManager modemManager(const SerialDevice &device)
{
    Q_UNUSED(device);
    ModemManager found;
    found.verdict = Verdict::Note;
    found.reason = ModemManager::Reason::NotApplicable;
    return found;
}

} // namespace PortCheck
