#include "app/windowprocess.h"

#include <QByteArray>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <langinfo.h>
#include <strings.h>

namespace {

bool codesetIsUtf8()
{
    const char *codeset = nl_langinfo(CODESET);
    return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0;
}

// QApplication takes the locale from the environment (setlocale(LC_ALL, "")), and Xlib encodes
// the window's WM_NAME in that locale's codeset (_NET_WM_NAME is UTF-8 always). With no locale
// set (the POSIX locale of a fresh machine or container), or with one that is not installed,
// the codeset is ASCII: the caption's UTF-8 bytes then go into WM_NAME typed as Latin-1
// STRING, which tools reading WM_NAME show garbled. Such a process runs in C.UTF-8 instead,
// set in the environment because that is where QApplication reads it. Nothing the program
// shows depends on the locale's other categories (numbers, dates, messages), so only the
// codeset changes for the user.
void runInUtf8Locale()
{
    if (std::setlocale(LC_ALL, "") != nullptr && codesetIsUtf8())
        return;
    ::setenv("LC_ALL", "C.UTF-8", 1);
    if (std::setlocale(LC_ALL, "") == nullptr || !codesetIsUtf8())
        std::fputs("TARVIK2: this system has no C.UTF-8 locale; programs that read the window's "
                   "WM_NAME may show its title garbled\n",
                   stderr);
}

// Where the desktop offers X (XWayland included), the window runs there: on X the frame has the
// title alone and the placement holds, where a Wayland compositor would place the window itself
// and Qt would draw a title bar with buttons the window must not have. A session without X
// still runs natively on Wayland, and a platform the user names is left alone. (On Windows
// DISPLAY names no platform of Qt's: Wine sets it for every program.)
void preferX()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    qputenv("QT_QPA_PLATFORM", "xcb;wayland");
}

} // namespace

namespace WindowProcess {

void prepare()
{
    runInUtf8Locale();
    preferX();
}

} // namespace WindowProcess
