// The hint line: the help text of the control under the mouse pointer, written on every move
// over it and kept when the pointer leaves, or of the control the keyboard brings the focus to,
// and the flash-rate text of the hidden blink bar. A screen reader gets the same texts.
// The pointer is moved through the window system, so the toolkit itself finds the control
// under it.

#include "app/tform1.h"
#include "support/connectedwindow.h"
#include "support/windowdriver.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTest>
#include <memory>

namespace {

// Each test builds its own window against the unit kept in the test object, parks the pointer on a
// bare spot, writes a marker into Edit3, then moves the pointer, moves the focus or sets a slider,
// and reads Edit3 back. The data rows are tagged with the controls' object names, so each test
// finds its control by name. Before moving onto a control, controlAt checks that the toolkit's own
// hit test lands on that control, so a covered or misplaced control fails there rather than in the
// text comparison.
const QString StartHint = QStringLiteral("Скорость мигания табло2");
// Written into the hint line before the step under test, so an unchanged line shows that nothing
// wrote to it during that step.
const QString Marker = QStringLiteral("-- hint line before --");

// Shared by Edit6 and Edit22, and Edit9Text by Edit9 and Edit20: each pair expects one text.
const QString Edit6Text = QStringLiteral("Номер зоны оповещения для данного кстройства");
const QString Edit9Text =
    QStringLiteral("Постоянная времени ухода из нормы сигнала контроля при неисправности");

// A spot of the bare window, away from every control.
const QPoint BareSpot(148, 120);

// The window is idled before it is shown, so the start-up scan is finished before any pointer or
// focus step. A nullptr means the window was never exposed, and every caller checks for it with
// QVERIFY.
std::unique_ptr<TForm1> shownWindow(SimulatedUnit &unit)
{
    auto form = std::make_unique<TForm1>(unit.line(), unit.clock());
    waitIdle(*form);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        return nullptr;
    return form;
}

// Where the pointer goes to be over the control: its centre, in window coordinates.
QPoint centreOf(const TForm1 &form, const QWidget *control)
{
    // rect() is in the control's own coordinates, so the centre is mapped up to the window. For
    // example, an 80x24 control at (10,20) has its centre at (39,11), which maps to (49,31).
    return control->mapTo(&form, control->rect().center());
}

// The move goes to the window handle rather than to a widget, so the toolkit itself decides which
// widget gets the move event.
void moveTo(TForm1 &form, QPoint spot) { QTest::mouseMove(form.windowHandle(), spot); }

// The named control the toolkit finds at a spot of the window (not the parts it is built of).
QWidget *controlAt(TForm1 &form, QPoint spot)
{
    // childAt returns the deepest widget, such as the line edit inside a combo box or a scroll
    // area's viewport. The loop climbs until the parent is the form or Panel7, the level where the
    // named controls sit. A spot with no child yields null.
    QWidget *w = form.childAt(spot);
    while (w && w->parentWidget() != &form && w->parentWidget() != form.Panel7)
        w = w->parentWidget();
    return w;
}

} // namespace

// The unit is shared by all the slots, but each slot creates and destroys its own window.
class TestHints : public QObject {
    Q_OBJECT

    AbsentUnit m_unit; // no port is free for the start-up scan

private slots:
    void startUpText();
    void mouseMoveTexts_data();
    void mouseMoveTexts();
    void focusTexts_data();
    void focusTexts();
    void noHint_data();
    void noHint();
    void leavingKeepsText();
    void movingInsideRewrites_data();
    void movingInsideRewrites();
    void disabledAndHidden_data();
    void disabledAndHidden();
    void hiddenHandlers();
    void typedOver();
    void flashRate_data();
    void flashRate();
};

void TestHints::startUpText()
{
    const auto form = shownWindow(m_unit);
    QVERIFY(form);
    // Compared before any pointer move or focus change, so this is the text the window writes at
    // start-up.
    QCOMPARE(form->Edit3->text(), StartHint);
}

void TestHints::mouseMoveTexts_data()
{
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::newRow("Button1") << QStringLiteral("Поск устройства на выбранном COM порту. Выбирете COM порт ");
    QTest::newRow("Button2") << QStringLiteral("ВЫХОД из программы");
    QTest::newRow("Button4") << QStringLiteral("Записывает все параметры в устройство. Обязательное действие для сохранения информации!!!");
    QTest::newRow("Button6") << QStringLiteral("Записывает сообщение ППК1 и ППК 2 в ТАРВИК из файла PPK1.wav и PPK2.wav");
    QTest::newRow("Button8") << QStringLiteral("Записывает звук сирены из файла SIRENA.wav");
    QTest::newRow("Memo1") << QStringLiteral("Отображает историю действий программы с устройством");
    QTest::newRow("Edit1") << QStringLiteral("Версия программного обеспечения устройства");
    QTest::newRow("Edit2") << QStringLiteral("Количество запусков устройства.");
    QTest::newRow("Edit3") << QStringLiteral("Подсказка");
    QTest::newRow("Edit5") << QStringLiteral("Адрес устройства в сети ТАРВИК2");
    QTest::newRow("Edit6") << Edit6Text;
    QTest::newRow("Edit22") << Edit6Text;
    QTest::newRow("Edit7") << QStringLiteral("Допустимый диапазон изменения тока контроля табло, который не вызывает <НЕИСПРАВНОСТЬ>");
    QTest::newRow("Edit13") << QStringLiteral("Время регистрации ухода тока контроля табло");
    QTest::newRow("Edit8") << QStringLiteral("Допустимый диапазон изменения сигнала контроля линии оповещения, который не вызывает <НЕИСПРАВНОСТЬ>");
    QTest::newRow("Edit9") << Edit9Text;
    QTest::newRow("Edit20") << Edit9Text;
    QTest::newRow("Edit10") << QStringLiteral("Уровень сигнала выше которого входная линия управления - оборвана");
    QTest::newRow("Edit11") << QStringLiteral("Уровень сигнала ниже которого входная линия управления - короткозамкнута");
    QTest::newRow("Edit12") << QStringLiteral("Ниже этого уровня - Сработка, выше - дежурный режим, с учётом КЗ и обрыва");
    QTest::newRow("CheckBox1") << QStringLiteral("Разрешает контроль линии связи со входом управлени ППК1");
    QTest::newRow("CheckBox2") << QStringLiteral("Разрешает контроль линии связи со входом управлени ППК2");
    QTest::newRow("CheckBox3") << QStringLiteral("Разрешает контроль линии связи со входом управлени ГОиЧС");
    QTest::newRow("CheckBox4") << QStringLiteral("Разрешает контроль линии связи пультом и RS-485");
    QTest::newRow("CheckBox5") << QStringLiteral("Разрешает замыкание реле <РАБОТА> при проигрывании сообщения ППК1");
    QTest::newRow("CheckBox6") << QStringLiteral("Разрешает замыкание реле <РАБОТА> при проигрывании сообщения ППК2");
    QTest::newRow("CheckBox7") << QStringLiteral("Разрешает замыкание реле <РАБОТА> при трансляции ГОиЧС");
    QTest::newRow("CheckBox8") << QStringLiteral("Разрешает замыкание реле <РАБОТА> при трансляции с музыкального входа");
    QTest::newRow("CheckBox9") << QStringLiteral("Разрешает замыкание реле <РАБОТА> при трансляции сигнала с пульта");
    QTest::newRow("CheckBox10") << QStringLiteral("Разрешает замыкание реле <РАБОТА> при проигрывании звука сирены");
    QTest::newRow("CheckBox11") << QStringLiteral("Режим работы табло в дежурном режиме (вкл/выкл)");
    // clang-format on
}

void TestHints::mouseMoveTexts()
{
    QFETCH(QString, text);

    const auto form = shownWindow(m_unit);
    QVERIFY(form);
    // The data tag is the control's object name.
    auto *control = form->findChild<QWidget *>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(control);
    // Edit2 is hidden at start and becomes visible only after Button11 is clicked.
    if (control == form->Edit2) {
        QTest::mouseClick(form->Button11, Qt::LeftButton); // the service button reveals it
        QVERIFY(form->Edit2->isVisible());
    }
    // Parking the pointer first means the move onto the control is an entry from outside it.
    moveTo(*form, BareSpot);
    form->Edit3->setText(Marker);

    const QPoint spot = centreOf(*form, control);
    // Confirms that the toolkit's hit test at the centre reaches this control and not a neighbour
    // or a child part.
    QCOMPARE(controlAt(*form, spot), control);
    moveTo(*form, spot);
    QCOMPARE(form->Edit3->text(), text);
    // The accessibility interface must report the same text as its description.
    QCOMPARE(QAccessible::queryAccessibleInterface(control)->text(QAccessible::Description), text);
}

// The same controls and texts as the pointer test.
void TestHints::focusTexts_data() { mouseMoveTexts_data(); }

// Tab and Shift+Tab bring a control's text as the pointer does; the focus that the window's
// activation gives does not.
void TestHints::focusTexts()
{
    QFETCH(QString, text);

    const auto form = shownWindow(m_unit);
    QVERIFY(form);
    // Focus changes only take effect in an active window.
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    auto *control = form->findChild<QWidget *>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(control);
    if (control == form->Edit2) {
        QTest::mouseClick(form->Button11, Qt::LeftButton);
        QVERIFY(form->Edit2->isVisible());
    }
    moveTo(*form, BareSpot);
    // ComboBox1 has no hint of its own (it is in noHint's list), so focusing it gives a known
    // starting point that writes nothing.
    form->ComboBox1->setFocus(Qt::ActiveWindowFocusReason);
    QTRY_VERIFY(form->ComboBox1->hasFocus());
    form->Edit3->setText(Marker);

    // The key itself, from the control before it in the chain, where that is a control with no
    // text of its own; else the focus as the key gives it.
    if (control == form->Button1) {
        // Button1 follows ComboBox1 in the focus chain, so a real Tab key press carries the focus
        // there.
        QTest::keyClick(form->ComboBox1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(form->Button1));
    } else {
        // For the other controls, the Shift+Tab focus reason is set directly, as the key would
        // give it.
        control->setFocus(Qt::BacktabFocusReason);
        QTRY_VERIFY(control->hasFocus());
    }
    QCOMPARE(form->Edit3->text(), text);

    // Second half: with the marker written again, a focus change with the activation reason must
    // leave the line untouched.
    form->ComboBox1->setFocus(Qt::ActiveWindowFocusReason);
    QTRY_VERIFY(form->ComboBox1->hasFocus());
    form->Edit3->setText(Marker);
    control->setFocus(Qt::ActiveWindowFocusReason);
    QTRY_VERIFY(control->hasFocus());
    QCOMPARE(form->Edit3->text(), Marker);
}

// Controls without a help text leave the line as it was.
void TestHints::noHint_data()
{
    QTest::addColumn<bool>("servicePanel");
    // Rows marked false are visible at start. Rows marked true become visible only once Button11
    // opens the service part.
    for (const char *name : {"ComboBox1", "Button5", "Button11", "Button13", "Button14", "Button15",
                             "Edit4", "TrackBar2", "TrackBar3", "ProgressBar1", "Memo2", "Label1",
                             "Label34", "Label19", "Panel1", "Panel6"})
        QTest::addRow("%s", name) << false;
    for (const char *name : {"Button7", "Button9", "Button10", "Button12", "Edit14", "Edit19",
                             "ComboBox2", "Chart1", "Label26"})
        QTest::addRow("%s", name) << true;
}

void TestHints::noHint()
{
    QFETCH(bool, servicePanel);

    const auto form = shownWindow(m_unit);
    QVERIFY(form);
    if (servicePanel)
        QTest::mouseClick(form->Button11, Qt::LeftButton);
    auto *control = form->findChild<QWidget *>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(control);
    QVERIFY(control->isVisible());
    moveTo(*form, BareSpot);
    form->Edit3->setText(Marker);

    const QPoint spot = centreOf(*form, control);
    QCOMPARE(controlAt(*form, spot), control);
    moveTo(*form, spot);
    // A second, one-pixel move covers movement inside the control as well as entry into it.
    moveTo(*form, spot + QPoint(1, 1));
    QCOMPARE(form->Edit3->text(), Marker);
}

void TestHints::leavingKeepsText()
{
    const auto form = shownWindow(m_unit);
    QVERIFY(form);
    moveTo(*form, centreOf(*form, form->Button1));
    const QString button1 = form->Edit3->text();
    // The Button1 text ends in a blank, and the check keeps it.
    QVERIFY(button1.endsWith(QStringLiteral("COM порт ")));

    // Button5 has no hint, so moving onto it keeps Button1's text.
    moveTo(*form, centreOf(*form, form->Button5));
    QCOMPARE(form->Edit3->text(), button1);
    moveTo(*form, BareSpot);
    QCOMPARE(form->Edit3->text(), button1);

    // On to another hinted control, and off it onto the bare window.
    moveTo(*form, centreOf(*form, form->CheckBox4));
    QCOMPARE(form->Edit3->text(),
             QStringLiteral("Разрешает контроль линии связи пультом и RS-485"));
    moveTo(*form, BareSpot);
    QCOMPARE(form->Edit3->text(),
             QStringLiteral("Разрешает контроль линии связи пультом и RS-485"));
}

// Every movement over a control writes its text, not only the entry.
void TestHints::movingInsideRewrites_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("Edit7") << QStringLiteral("Допустимый диапазон изменения тока контроля табло, "
                                             "который не вызывает <НЕИСПРАВНОСТЬ>");
    QTest::newRow("Memo1") << QStringLiteral("Отображает историю действий программы с устройством");
    QTest::newRow("CheckBox5") << QStringLiteral(
        "Разрешает замыкание реле <РАБОТА> при проигрывании сообщения ППК1");
    QTest::newRow("Button2") << QStringLiteral("ВЫХОД из программы");
}

void TestHints::movingInsideRewrites()
{
    QFETCH(QString, text);

    const auto form = shownWindow(m_unit);
    QVERIFY(form);
    auto *control = form->findChild<QWidget *>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(control);
    const QPoint spot = centreOf(*form, control);
    moveTo(*form, spot);
    QCOMPARE(form->Edit3->text(), text);

    // Each offset stays within the control, which controlAt confirms after the move.
    for (const QPoint step : {QPoint(2, 1), QPoint(-3, 2), QPoint(1, -2)}) {
        // The marker is written again before each step, so each comparison proves a fresh write by
        // that step's move.
        form->Edit3->setText(Marker);
        moveTo(*form, spot + step);
        QCOMPARE(controlAt(*form, spot + step), control);
        QCOMPARE(form->Edit3->text(), text);
    }
}

// A disabled or hidden control receives no mouse movement, so its handler never runs.
void TestHints::disabledAndHidden_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::newRow("Edit21") << false;
    QTest::newRow("Button3") << true;
    QTest::newRow("CheckBox12") << true;
}

void TestHints::disabledAndHidden()
{
    QFETCH(bool, hidden);

    const auto form = shownWindow(m_unit);
    QVERIFY(form);
    auto *control = form->findChild<QWidget *>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(control);
    QCOMPARE(control->isVisible(), !hidden);
    // Each row is either hidden or, when visible, disabled.
    QVERIFY(hidden || !control->isEnabled());
    moveTo(*form, BareSpot);
    form->Edit3->setText(Marker);

    const QPoint spot = centreOf(*form, control);
    moveTo(*form, spot);
    // A second move inside the control, so neither entry nor movement can reach a handler.
    moveTo(*form, spot + QPoint(2, 1));
    QCOMPARE(form->Edit3->text(), Marker);
}

void TestHints::hiddenHandlers()
{
    const auto form = shownWindow(m_unit);
    QVERIFY(form);
    // Called directly because their controls never receive mouse moves.
    form->Button3MouseMove();
    QCOMPARE(form->Edit3->text(),
             QStringLiteral("Сброс всех настроек к заводским. Настрой по умолчанию"));
    form->CheckBox12MouseMove();
    QCOMPARE(form->Edit3->text(), QStringLiteral("Режим работы табло при пожаре"));
}

void TestHints::typedOver()
{
    const auto form = shownWindow(m_unit);
    QVERIFY(form);
    QTest::mouseClick(form->Edit3, Qt::LeftButton);
    // Ctrl+A selects the whole line, so the typed text replaces it rather than being appended.
    QTest::keyClick(form->Edit3, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form->Edit3, QStringLiteral("typed by hand"));
    QCOMPARE(form->Edit3->text(), QStringLiteral("typed by hand"));

    moveTo(*form, centreOf(*form, form->Edit3));
    // Hovering over Edit3 writes its own hint over the hand-typed text.
    QCOMPARE(form->Edit3->text(), QStringLiteral("Подсказка"));
}

void TestHints::flashRate_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("text"); // null: the line keeps what it showed
    // A slider clamps setValue to its range and signals only on a change. With the range these
    // rows expect, 2 to 20, moving from 2 to 1 leaves the value at 2, so nothing is written.
    // Moving from 2 to 25 stops at 20, and moving from 7 to 0 stops at 2.
    QTest::newRow("same position") << 2 << 2 << QString();
    QTest::newRow("below range at minimum") << 2 << 1 << QString();
    QTest::newRow("above range at maximum") << 20 << 25 << QString();
    QTest::newRow("above range") << 2 << 25 << QStringLiteral("Скорость мигания табло20");
    QTest::newRow("below range") << 10 << 1 << QStringLiteral("Скорость мигания табло2");
    QTest::newRow("zero") << 7 << 0 << QStringLiteral("Скорость мигания табло2");
    QTest::newRow("within range") << 2 << 7 << QStringLiteral("Скорость мигания табло7");
    QTest::newRow("maximum") << 19 << 20 << QStringLiteral("Скорость мигания табло20");
}

void TestHints::flashRate()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, text);

    const auto form = shownWindow(m_unit);
    QVERIFY(form);
    // Setting the first position writes its rate text, which is checked before the marker is
    // written.
    form->TrackBar1->setValue(from);
    QCOMPARE(form->Edit3->text(), QStringLiteral("Скорость мигания табло") + QString::number(from));
    form->Edit3->setText(Marker);

    form->TrackBar1->setValue(to);
    // A null row text means the line must still show the marker.
    QCOMPARE(form->Edit3->text(), text.isNull() ? Marker : text);
}

// QTEST_MAIN creates the QApplication and runs each private slot with each of its data rows.
QTEST_MAIN(TestHints)
#include "tst_hints.moc"
