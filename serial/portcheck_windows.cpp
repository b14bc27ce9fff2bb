#include "serial/portcheck.h"

// Windows: a port is there when the system lists it, and free when it opens: Windows grants a
// port to whoever opens it first and names no holder. Its groups, brltty, ModemManager and
// udev are Linux's: those checks do not apply here.

namespace PortCheck {

QString ownRules() { return QString(); }

namespace {

// A check of Linux's alone: a note that it does not apply here.
template <typename Check> Check notApplicable()
{
    Check found;
    found.verdict = Verdict::Note;
    found.reason = Check::Reason::NotApplicable;
    return found;
}

} // namespace

Access access(const QString &) { return notApplicable<Access>(); }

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

Brltty brltty(const SerialDevice &) { return notApplicable<Brltty>(); }

ModemManager modemManager(const SerialDevice &) { return notApplicable<ModemManager>(); }

} // namespace PortCheck
