#pragma once

// The window was drawn for fixed colours: a silver face, black text, white edit boxes, the red
// notes. A desktop theme (a dark or high-contrast colour scheme, from qt6ct, KDE or GNOME) would
// give the controls its own colours and style around that fixed face, and its white text on
// silver cannot be read. So the program draws with Qt's Fusion style and Fusion's light
// palette, which are what it has on a desktop without a theme, whatever the desktop asks for.
namespace WindowLook {

// Before the window is made, once the application object exists.
void fix();

} // namespace WindowLook
