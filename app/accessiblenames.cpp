// What a screen reader calls each control: the text of its label, as the window shows it. A
// control that is its own label (a button, a check box) keeps its caption; where two labels
// repeat, the heading of the group above tells the controls apart. Their descriptions are the
// hint line's texts (hintline.cpp).

#include "app/tform1.h"

void TForm1::nameControls()
{
    const QString relay = Label19->text() + QStringLiteral(": ");
    const QString enable = Label18->text() + QStringLiteral(": ");
    const QString value = QStringLiteral(": значение");
    // The service panel has no heading of its own; its measurements repeat the labels of the
    // relay group and of the chart's channel list.
    const QString service = QStringLiteral("Сервисная панель: ");
    const QList<std::pair<QWidget *, QString>> names{
        {ComboBox1, Label1->text()},
        {Edit1, Label2->text()},
        {Edit4, Label4->text()},
        {Memo1, Label35->text()},
        {Edit5, Label6->text()},
        {Edit6, Label7->text()},
        {Edit2, Label3->text()},
        {TrackBar3, Label34->text()},
        {Edit22, Label34->text() + value},
        {ProgressBar1, Label21->text() + QLatin1Char(' ') + Label22->text()},
        {Edit7, Label9->text()},
        {Edit13, Label24->text()},
        {Edit8, Label10->text()},
        {Edit9, Label11->text()},
        {Edit20, Label32->text()},
        {TrackBar2, Label33->text()},
        {Edit21, Label33->text() + value},
        {Edit10, Label12->text()},
        {Edit11, Label13->text()},
        {Edit12, Label14->text()},
        {CheckBox5, relay + CheckBox5->text()},
        {CheckBox6, relay + CheckBox6->text()},
        {CheckBox7, relay + CheckBox7->text()},
        {CheckBox8, relay + CheckBox8->text()},
        {CheckBox9, relay + CheckBox9->text()},
        {CheckBox10, relay + CheckBox10->text()},
        {TrackBar1, Label23->text()},
        {CheckBox1, enable + CheckBox1->text()},
        {CheckBox2, enable + CheckBox2->text()},
        {CheckBox3, enable + CheckBox3->text()},
        {CheckBox4, enable + CheckBox4->text()},
        {Edit3, QStringLiteral("Строка подсказки")},
        {Memo2, QStringLiteral("Примечания")},
        // The chart under its title; the list of its channels (where the platform names a
        // combo box by its text, as Linux does, it is called by the channel shown).
        {Edit14, service + Label26->text()},
        {Edit15, service + Label28->text()},
        {Edit16, service + Label27->text()},
        {Edit17, service + Label29->text()},
        {Edit18, service + Label30->text()},
        {Edit19, service + Label31->text()},
        {Chart1, QStringLiteral("TChart")},
        {ComboBox2, QStringLiteral("Канал графика")},
    };
    for (const auto &[control, name] : names)
        control->setAccessibleName(name);
    // Where a platform names a combo box by its text, its label comes as a relation.
    Label1->setBuddy(ComboBox1);
}
