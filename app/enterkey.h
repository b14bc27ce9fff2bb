#pragma once

#include <QObject>

class QWidget;

// Enter (and the keypad's Enter) on a focused button of the window presses it, as Space does:
// the toolkit the window was first built with pressed its buttons so, and engineers used to it
// press Enter. Held down, the key presses once.
class EnterKey : public QObject {
public:
    // Watches every push button of `window` at the time; owned by the window.
    explicit EnterKey(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
