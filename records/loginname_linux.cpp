/*
 * Names the user running the tool: the password entry for the real user id, else LOGNAME, else the
 * numeric uid.
 */
#include "records/siterecord.h"

#include <pwd.h>
#include <unistd.h>

QString loginName()
{
    if (const passwd *entry = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    const QString fromEnv = qEnvironmentVariable("LOGNAME");
    return fromEnv.isEmpty() ? QStringLiteral("uid %1").arg(::getuid()) : fromEnv;
}
