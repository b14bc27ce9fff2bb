/*
 * Turns a plain Return or keypad Enter on an enabled push button into one click, swallowing
 * auto-repeats; the constructor filters only the buttons the window has at that time.
 */
#include "app/enterkey.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

EnterKey::EnterKey(QWidget *window) : QObject(window)
{
    for (QPushButton *button : window->findChildren<QPushButton *>())
        button->installEventFilter(this);
}

bool EnterKey::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    // Keypad Enter carries KeypadModifier, so only that flag is masked; Shift or Ctrl with Enter
    // passes through.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    auto *button = qobject_cast<QPushButton *>(watched);
    if (!button || !button->isEnabled())
        return false;
    if (!key->isAutoRepeat())
        button->click();
    return true;
}
