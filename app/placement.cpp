#include "app/placement.h"

#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
// Qt has no public way to change the scale once the application runs; its own global factor,
// which QT_SCALE_FACTOR sets at start-up, may be changed while no window exists.
#include <private/qhighdpiscaling_p.h>
#include <qpa/qplatformwindow.h>

namespace Placement {

QPoint framePosition(QPoint stored, QSize frame, const QRect &available)
{
    if (frame.width() > available.width() || frame.height() > available.height())
        return available.topLeft();
    // Each axis on its own: the nearest point of the allowed range is the least move.
    const int x = std::clamp(stored.x(), available.left(), available.right() + 1 - frame.width());
    const int y = std::clamp(stored.y(), available.top(), available.bottom() + 1 - frame.height());
    return {x, y};
}

qreal fittingScale(qreal desktop, QSize client, QSize margins, QSize available)
{
    if (client.isEmpty())
        return desktop;
    // Whole screen pixels for the client, so that rounding never makes it a pixel too large.
    const qreal across = std::floor(available.width() - margins.width()) / client.width();
    const qreal down = std::floor(available.height() - margins.height()) / client.height();
    const qreal fit = std::min(across, down);
    if (desktop <= fit)
        return desktop;
    return std::max(qreal(1), fit);
}

namespace {

bool compositorPlaces()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QRect availableArea(QPoint stored)
{
    const QScreen *screen = QGuiApplication::screenAt(stored);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void placeFrame(QWidget *window, QPoint stored)
{
    const QRect available = availableArea(stored);
    if (available.isEmpty())
        return;
    const QWindow *handle = window->windowHandle();
    const QSize frame = handle ? window->frameGeometry().size() : window->size();
    window->move(framePosition(stored, frame, available));
}

// Places the window once more when it is first on the screen, now with the frame the window
// manager gave it, and then lets go.
class FirstExpose : public QObject {
public:
    FirstExpose(QWidget *window, QPoint stored)
        : QObject(window), m_widget(window), m_stored(stored)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Show) {
            m_widget->removeEventFilter(this);
            if (QWindow *handle = m_widget->windowHandle())
                handle->installEventFilter(this);
            else
                deleteLater();
        } else if (watched != m_widget && event->type() == QEvent::Expose) {
            auto *handle = static_cast<QWindow *>(watched);
            if (handle->isExposed()) {
                handle->removeEventFilter(this);
                placeFrame(m_widget, m_stored);
                deleteLater();
            }
        }
        return false;
    }

private:
    QWidget *m_widget;
    QPoint m_stored;
};

// The margins a window manager gives a window of these flags, in the screen's pixels: a small
// window is shown until it is first on the screen (two seconds at most) and measured. Without a
// window manager they are nothing.
QSize frameMargins(Qt::WindowFlags flags, QPoint stored)
{
    QWidget probe(nullptr, flags);
    // Fixed, as the window is: a window manager gives a resizable window grips besides.
    probe.setFixedSize(64, 32);
    probe.move(stored);
    probe.show();
    QWindow *handle = probe.windowHandle();
    if (!handle)
        return {};
    if (!handle->isExposed()) {
        struct Exposed : QObject {
            QEventLoop loop;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed())
                    loop.quit();
                return false;
            }
        } exposed;
        QTimer::singleShot(2000, &exposed.loop, &QEventLoop::quit);
        handle->installEventFilter(&exposed);
        exposed.loop.exec();
        handle->removeEventFilter(&exposed);
    }
    // In the screen's pixels as the window system has them: the margins Qt gives in its own
    // pixels are rounded at a fractional scale.
    const QPlatformWindow *native = handle->handle();
    if (!native)
        return {};
    const QMargins m = native->frameMargins();
    return {m.left() + m.right(), m.top() + m.bottom()};
}

} // namespace

void fitScale(QSize client, QPoint stored, Qt::WindowFlags flags)
{
    if (compositorPlaces() || !QGuiApplication::allWindows().isEmpty())
        return;
    const QScreen *screen = QGuiApplication::screenAt(stored);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const qreal desktop = screen->devicePixelRatio();
    const QSize available = screen->availableGeometry().size() * desktop;
    // Room for the largest frame a window manager is likely to draw: where even that fits,
    // nothing is measured and nothing changes.
    constexpr int FrameRoom = 64;
    if (fittingScale(desktop, client, QSize(FrameRoom, FrameRoom) * desktop, available) == desktop)
        return;
    const qreal scale = fittingScale(desktop, client, frameMargins(flags, stored), available);
    if (scale >= desktop || !QGuiApplication::allWindows().isEmpty())
        return;
    // The desktop's factor is Qt's global factor times the screen's own; the global one changes.
    const qreal global = QHighDpiScaling::factor(static_cast<const QScreen *>(nullptr));
    QHighDpiScaling::setGlobalFactor(global * scale / desktop);
}

void place(QWidget *window, QPoint stored)
{
    if (!window->isWindow() || compositorPlaces())
        return;
    placeFrame(window, stored);
    new FirstExpose(window, stored);
}

} // namespace Placement
