#include "app/windowlook.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace WindowLook {

void fix()
{
    QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    if (!fusion)
        return;
    // The application owns the style; an application style sheet (which a theme may set) would
    // draw over it, and the program has none of its own.
    qApp->setStyleSheet(QString());
    QApplication::setStyle(fusion);
    // Every role of every group is set, so nothing of the theme's palette shows through, and a
    // theme that changes later leaves the window as it is.
    QApplication::setPalette(fusion->standardPalette());
}

} // namespace WindowLook
