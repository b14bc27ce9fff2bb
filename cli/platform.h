#pragma once

#include "serial/line.h"

#include <QString>
#include <cstdio>

// What tarvik2-cli does differently on each platform, one file each (platform_linux.cpp,
// platform_windows.cpp); the commands around it are the same.
namespace Platform {

// Run first in main(), before anything is opened. A standard stream the tool was started
// without gets the null device, so that no file the tool opens later takes its place, and
// writes to a file that grows past the system's size limit fail instead of ending the tool.
// Returns whether standard output was missing.
bool prepareProcess();

// Whether the stream is a terminal that takes the progress line's control sequences.
bool isTerminal(std::FILE *stream);

// What an open failure's line adds: how to get the access the system refused. Empty for none.
QString openFailureHint(Line::OpenFailure failure);

} // namespace Platform
