#pragma once

// What the window's process needs before its application is made, one file per platform
// (windowprocess_linux.cpp, windowprocess_windows.cpp).
namespace WindowProcess {

// Run first in main(), before QApplication reads the environment: on Linux a locale whose
// codeset is UTF-8, and X where the desktop offers it.
void prepare();

} // namespace WindowProcess
