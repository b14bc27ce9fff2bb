#include "app/windowlook.h"

#include <QApplication>
#include <QPixmapCache>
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
    // Fusion draws a track bar's tick marks in the highlight's outline when it draws the
    // bar's groove afresh, and in the plain outline when it takes the groove from its pixmap
    // cache: the marks would change colour with how often the window happened to be painted.
    // Without the cache they are always the same; the window is small, and its repaints cost
    // nothing that shows.
    QPixmapCache::setCacheLimit(0);
}

} // namespace WindowLook
