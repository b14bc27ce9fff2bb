#pragma once

#include <QString>
#include <optional>

// Maps the port list's "COM1" ... "COM40" to devices of this system (the platform's part in
// comnames_linux.cpp, comnames_windows.cpp).
//
// Windows: "\\.\COMn". Linux: a link named COMn in the COM folder wins (the folder is
// $TARVIK2_COM_DIR, else ~/.config/tarvik2/com); without one a fixed table applies:
// COM1-COM4 /dev/ttyS0-3, COM5-COM12 /dev/ttyUSB0-7, COM13-COM20 /dev/ttyACM0-7,
// COM21-COM40 /dev/ttyS4-23.
namespace ComNames {

constexpr int Count = 40;

// "COM" followed by index + 1.
QString name(int index);

// The index 0..39 of "COM1".."COM40", in any case; none for anything else.
std::optional<int> index(const QString &name);

// The folder searched for COMn links: $TARVIK2_COM_DIR, else the default one (Linux only;
// both empty elsewhere).
QString linkFolder();
QString defaultLinkFolder();
// The entry COMn would be in the link folder (index 0..39), whether or not it is there; empty
// where there is no folder.
QString linkPath(int index);

// The device path (or Windows device name) for a list index 0..39; empty outside.
QString devicePath(int index);

} // namespace ComNames
