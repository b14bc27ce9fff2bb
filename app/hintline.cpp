// The hint line: a help text for the control under the pointer, written on every movement
// over it, and for the control the keyboard brings the focus to. Leaving a control changes
// nothing. A screen reader gets the same text as the control's description.

#include "app/tform1.h"

#include <QEvent>
#include <QFocusEvent>

#define TARVIK2_DEFINE_HINT_HANDLER(control)                                                       \
    void TForm1::control##MouseMove() { Edit3->setText(Hints::text(#control)); }
TARVIK2_HINTED_CONTROLS(TARVIK2_DEFINE_HINT_HANDLER)
#undef TARVIK2_DEFINE_HINT_HANDLER

void TForm1::wireHints()
{
    // `text` names the control whose handler and text serve this one.
    auto hint = [this](QWidget *control, void (TForm1::*handler)(), const char *text) {
        control->setAccessibleDescription(Hints::text(text));
        control->installEventFilter(this);
        m_focusHints.insert(control, handler);
        // A text box takes the mouse on its viewport.
        QWidget *target = control;
        if (auto *box = qobject_cast<QAbstractScrollArea *>(control))
            target = box->viewport();
        target->setMouseTracking(true);
        target->installEventFilter(this);
        m_hintHandlers.insert(target, handler);
    };
#define TARVIK2_WIRE_HINT_HANDLER(control) hint(control, &TForm1::control##MouseMove, #control);
    TARVIK2_HINTED_CONTROLS(TARVIK2_WIRE_HINT_HANDLER)
#undef TARVIK2_WIRE_HINT_HANDLER
    hint(Edit20, &TForm1::Edit9MouseMove, "Edit9");
    hint(Edit21, &TForm1::Edit9MouseMove, "Edit9");
    hint(Edit22, &TForm1::Edit6MouseMove, "Edit6");
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // A disabled control takes no mouse input, so its handler must not run either (the filter
    // sees the event before the control turns it away).
    const auto *control = qobject_cast<QWidget *>(watched);
    if (event->type() == QEvent::MouseMove && control && control->isEnabled()) {
        if (const auto handler = m_hintHandlers.value(watched))
            (this->*handler)();
    }
    // The focus the keyboard moves (Tab, Shift+Tab, a shortcut), not the one a window's
    // activation or the program gives back: the hint line keeps what it showed then.
    if (event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        const bool keyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                              reason == Qt::ShortcutFocusReason;
        if (const auto handler = m_focusHints.value(watched); handler && keyboard)
            (this->*handler)();
    }
    return QWidget::eventFilter(watched, event);
}
