/*
 * Names the user running the tool: the system's account name, else USERNAME, else a fixed text.
 */
#include "records/siterecord.h"

#include <windows.h>

QString loginName()
{
    wchar_t name[256 + 1];
    DWORD size = DWORD(std::size(name));
    // On success size counts the terminating null, hence size - 1 below; a size of 1 would be an
    // empty name.
    if (::GetUserNameW(name, &size) && size > 1)
        return QString::fromWCharArray(name, int(size - 1));
    const QString fromEnv = qEnvironmentVariable("USERNAME");
    return fromEnv.isEmpty() ? QStringLiteral("unknown user") : fromEnv;
}
