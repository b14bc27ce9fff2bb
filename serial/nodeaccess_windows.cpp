#include "serial/nodeaccess.h"

namespace NodeAccess {

// Windows grants a COM port to whoever opens it first; the open itself tells the rest.
Account of(const QString &) { return {}; }

// The programs these checks look for (ModemManager) do not run on Windows.
bool programRunning(const QString &) { return false; }

} // namespace NodeAccess
