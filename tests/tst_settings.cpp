// The settings block: the integer conversion of the fields, the block codec, and reading,
// writing and factory-resetting the unit's settings through the real window and the unit
// simulator: in the test's own process, and over a pty where the serial path is the point.

#include "app/apperror.h"
#include "app/tform1.h"
#include "device/intconv.h"
#include "device/settingsblock.h"
#include "device/settingsread.h"
#include "device/unitlink.h"
#include "device/writeplan.h"
#include "support/connectedwindow.h"
#include "support/errorboxcatcher.h"
#include "support/windowdriver.h"
#include "support/windowlog.h"

#include <QRandomGenerator>
#include <QTest>
#include <optional>

namespace {

using SettingsLayout::Field;
using Id = SettingsLayout::FieldId;

// Copies the 512 bytes of the block the window holds for its next write, so that a test can
// compare it byte for byte with what the simulator stores or what a test built.
QByteArray transferBlock(TForm1 &form)
{
    return QByteArray(reinterpret_cast<const char *>(form.held().block().data()), 512);
}

// Builds the block expected after a factory reset. Bytes 0-49 take the factory values and bytes
// 50-511 keep what `before` held. So only the front of the block is checked against the factory
// table.
QByteArray factoryBlockOver(const QByteArray &before)
{
    QByteArray b = before;
    const auto &f = SettingsBlock::factoryValues();
    for (int i = 0; i < 50; ++i)
        b[i] = char(f[i]);
    return b;
}

// A block whose written one-byte fields (flags and track bars among them) lie in their ranges.
QByteArray randomConsistentBlock(quint32 seed)
{
    // A fixed seed gives the same block on every run, so a failing seed can be repeated.
    QRandomGenerator random(seed);
    QByteArray b(512, 0);
    // Every byte starts random in 0-255, word fields and unwritten bytes included. A word field
    // may hold any 16-bit value, so these need no further limit.
    for (int i = 0; i < 512; ++i)
        b[i] = char(random.bounded(256));
    // Only written one-byte fields are narrowed to their range. bounded() excludes its upper end,
    // hence max + 1. With this, a decode then encode, or a read then write, gives back the same
    // bytes.
    for (const Field &field : SettingsLayout::Fields) {
        if (field.written && field.width == 1)
            b[field.offset] = char(random.bounded(field.min, field.max + 1));
    }
    return b;
}

} // namespace

// Each slot builds its own window or unit. No state passes from one test to the next.
class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void integerConversion_data();
    void integerConversion();
    void conversionErrorMessage();
    void codecFieldsAndFactory();
    void codecLeavesPassThroughBytes();
    void writePlanChecksOnlyWhatChanges();

    void readShowsEveryField();
    void roundTripIsIdentical();
    void encodingEdges_data();
    void encodingEdges();
    void flagAndTrackBarOutOfRange();
    void deviceTypeTextKept();
    void writeBytesOnWire();
    void writeReadBackJudged();
    void readButton();
    void notConnected();
    void badTextSendsNothing();
    void everyFieldRejectsBadText();
    void shortReplyTakesNothing();
    void writeNeedsBlockConfirmedHere();
    void outOfStepLineGivesTheBlockOrNothing_data();
    void outOfStepLineGivesTheBlockOrNothing();
    void writeNotTakenByPort();
    void factoryResetIdentical();
    void factoryResetWithDifferences();
    void factoryResetSilentUnit();
    void factoryResetShortAfterGoodOne();
};

// Leading spaces are allowed, but tabs and trailing text are not. Decimal needs an optional sign
// and must fit in int32. Hex takes a $, x, X, 0x or 0X prefix, no sign, and at most eight digits.
void SettingsTest::integerConversion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "300" << true << 300;
    QTest::newRow("leading blanks") << "   42" << true << 42;
    QTest::newRow("plus") << "+7" << true << 7;
    QTest::newRow("minus") << "-1" << true << -1;
    QTest::newRow("max") << "2147483647" << true << 2147483647;
    QTest::newRow("min") << "-2147483648" << true << int(-2147483648LL);
    QTest::newRow("overflow") << "2147483648" << false << 0;
    QTest::newRow("underflow") << "-2147483649" << false << 0;
    QTest::newRow("long digits") << "99999999999999999999" << false << 0;
    QTest::newRow("dollar hex") << "$1F" << true << 31;
    QTest::newRow("x hex") << "x10" << true << 16;
    QTest::newRow("X hex") << "Xff" << true << 255;
    QTest::newRow("0x hex") << "0x7FFFFFFF" << true << 2147483647;
    // Eight hex digits are taken as a 32-bit pattern, so FFFFFFFF gives -1 rather than an
    // overflow. Decimal 2147483648 is refused instead.
    QTest::newRow("0X hex all ones") << "0XFFFFFFFF" << true << -1;
    QTest::newRow("blank then hex") << "  $10" << true << 16;
    // The digit count decides here, not the value: nine digits are refused even though the value
    // is 1.
    QTest::newRow("nine hex digits") << "$000000001" << false << 0;
    QTest::newRow("hex without digits") << "$" << false << 0;
    QTest::newRow("0x without digits") << "0x" << false << 0;
    QTest::newRow("signed hex") << "-$10" << false << 0;
    QTest::newRow("bad hex digit") << "$1G" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blank") << "   " << false << 0;
    QTest::newRow("trailing blank") << "12 " << false << 0;
    QTest::newRow("trailing text") << "12abc" << false << 0;
    QTest::newRow("no data") << "НЕТ ДАННЫХ" << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("tab") << "\t5" << false << 0;
    QTest::newRow("decimal point") << "1.5" << false << 0;
    QTest::newRow("leading zeros") << "007" << true << 7;
}

void SettingsTest::integerConversion()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    // parseInteger gives an empty optional for any refused text. The value column is only compared
    // when the row is valid.
    const std::optional<std::int32_t> got = parseInteger(text);
    QCOMPARE(got.has_value(), valid);
    if (valid)
        QCOMPARE(*got, value);
}

// toInteger throws an AppError on bad text. Its message has no full stop, while the error boxes
// checked further down end with one.
void SettingsTest::conversionErrorMessage()
{
    try {
        toInteger(QStringLiteral("abc"));
        QFAIL("no error raised");
    } catch (const AppError &e) {
        QCOMPARE(e.message(), QString("'abc' is not a valid integer value"));
    }
}

// The factory table is copied into a zeroed block, and decode reads it back field by field.
void SettingsTest::codecFieldsAndFactory()
{
    SettingsBlock::Block block{};
    const auto &f = SettingsBlock::factoryValues();
    std::copy(f.begin(), f.end(), block.begin());
    // In block order, every field of the factory settings.
    const SettingsBlock::Values v = SettingsBlock::decode(block.data());
    // The list has SettingsLayout::Count entries in block order. A wrong offset or byte order in
    // decode shifts or changes values here.
    QCOMPARE(v.values, (std::array<std::int32_t, SettingsLayout::Count>{
                           3, 1, 1, 1, 1, 0, 0, 30, 20, 1000, 3500, 700,  2900, 1,
                           1, 1, 1, 1, 1, 1, 1, 1,  0,  10,   50,   3100, 51,   12}));
    using SettingsBlock::DeviceType;
    // Only codes 1, 2 and 3 name a device type. 0, 4 and 255 give an empty optional.
    QCOMPARE(SettingsBlock::deviceType(1), std::optional(DeviceType::Announcer));
    QCOMPARE(SettingsBlock::deviceType(2), std::optional(DeviceType::Console));
    QCOMPARE(SettingsBlock::deviceType(3), std::optional(DeviceType::InputModule));
    QVERIFY(!SettingsBlock::deviceType(0) && !SettingsBlock::deviceType(4) &&
            !SettingsBlock::deviceType(255));
}

// Over 50 seeded blocks, a decode then encode must leave all 512 bytes as they were. This holds
// because the one-byte written fields are kept in range.
void SettingsTest::codecLeavesPassThroughBytes()
{
    for (quint32 seed = 1; seed <= 50; ++seed) {
        const QByteArray original = randomConsistentBlock(seed);
        SettingsBlock::Block block;
        std::copy(original.begin(), original.end(), block.begin());
        SettingsBlock::encode(SettingsBlock::decode(block.data()), block.data());
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(block.data()), 512), original);
    }
    // Out-of-width values keep their low bits; nothing outside the written fields changes.
    SettingsBlock::Block block;
    // Filling with 0xEE marks every byte, so any byte that encode touches outside the written
    // fields shows up.
    block.fill(0xEE);
    SettingsBlock::Values v = SettingsBlock::decode(block.data());
    // 300 is 0x12C and a one-byte field keeps the low byte, 0x2C, which is 44.
    v[Id::NetworkAddress] = 300;
    // 70000 is 0x11170. The word keeps 0x1170, stored high byte first: 0x11 then 0x70.
    v[Id::BoardCurrentDrift] = 70000;
    // -1 keeps its low 16 bits, 0xFFFF.
    v[Id::AlertLineDrift] = -1;
    // DeviceType and LaunchCount are changed too, so the loop below fails if encode writes a field
    // not marked as written.
    v[Id::DeviceType] = 9;
    v[Id::LaunchCount] = 0;
    SettingsBlock::encode(v, block.data());
    const auto at = [&block](Id id, int byte) {
        return block[std::size_t(SettingsLayout::field(id).offset + byte)];
    };
    QCOMPARE(at(Id::NetworkAddress, 0), std::uint8_t(44));
    QCOMPARE(at(Id::BoardCurrentDrift, 0), std::uint8_t(0x11));
    QCOMPARE(at(Id::BoardCurrentDrift, 1), std::uint8_t(0x70));
    QCOMPARE(at(Id::AlertLineDrift, 0), std::uint8_t(0xFF));
    QCOMPARE(at(Id::AlertLineDrift, 1), std::uint8_t(0xFF));
    // at() gives null for bytes no field covers. Those bytes, and the bytes of unwritten fields,
    // must still read 0xEE.
    for (int i = 0; i < SettingsBlock::Size; ++i) {
        const Field *field = SettingsLayout::at(i);
        if (!field || !field->written)
            QCOMPARE(block[std::size_t(i)], std::uint8_t(0xEE));
    }
}

// The plan lays the wanted values over the unit's block and refuses only what it changes out of
// range; a whole block keeps the unit's informative fields and its device type must match.
void SettingsTest::writePlanChecksOnlyWhatChanges()
{
    const Field &volume = SettingsLayout::field(Id::MessageVolume);
    const Field &relay = SettingsLayout::field(Id::RelayOnPpk2);
    const Field &address = SettingsLayout::field(Id::NetworkAddress);
    SettingsBlock::Block unit;
    const QByteArray random = randomConsistentBlock(31);
    std::copy(random.begin(), random.end(), unit.begin());
    // Volume is stored out of range, but the request does not ask for it. The plan must not refuse
    // it, since only changed values are range-checked.
    unit[std::size_t(volume.offset)] = std::uint8_t(volume.max + 1); // held out of range
    // A relay byte of 2 decodes as clear, so wanting 0 is no change. The byte 2 stays in the
    // outgoing block and no difference is recorded.
    unit[std::size_t(relay.offset)] = 2;                             // reads as clear
    // Address 1 against a wanted 7 is the only real change, and so the only difference.
    unit[std::size_t(address.offset)] = 1;

    WritePlan::Request request;
    request.wanted[std::size_t(Id::NetworkAddress)] = 7;
    request.wanted[std::size_t(Id::RelayOnPpk2)] = 0;
    request.wanted[std::size_t(Id::LaunchCount)] = 0; // informative: never laid over
    WritePlan::Plan plan = WritePlan::plan(unit, request);
    QVERIFY(plan.sendable());
    SettingsBlock::Block expected = unit;
    expected[std::size_t(address.offset)] = 7;
    // The outgoing block is the unit's block with only the address byte changed. The LaunchCount
    // byte is kept as the unit has it.
    QVERIFY(plan.outgoing == expected);
    QCOMPARE(plan.differences.size(), std::size_t(1));
    QCOMPARE(plan.differences[0].field, &address);

    // Now a changed value is out of range. The plan refuses it and names the field and value.
    // foreignType stays empty because no whole block was given.
    request.wanted[std::size_t(Id::MessageVolume)] = volume.max + 2;
    plan = WritePlan::plan(unit, request);
    QVERIFY(!plan.sendable() && !plan.foreignType);
    QCOMPARE(plan.refusals.size(), std::size_t(1));
    QCOMPARE(plan.refusals[0].field, &volume);
    QCOMPARE(plan.refusals[0].value, volume.max + 2);

    // The request is given as {wanted, whole block, flag}. Offset 1 holds the device type. Adding
    // 1 wraps at 255 to 0, so the codes always differ.
    SettingsBlock::Block whole{};
    whole[1] = std::uint8_t(unit[1] + 1);
    plan = WritePlan::plan(unit, {{}, whole, false});
    QVERIFY(plan.foreignType);
    QCOMPARE(plan.foreignType->block, whole[1]);
    QCOMPARE(plan.foreignType->unit, unit[1]);
    // With the third member set, the differing type is not reported.
    plan = WritePlan::plan(unit, {{}, whole, true});
    QVERIFY(!plan.foreignType);
    // Each written field comes from the given block, and every other field keeps the unit's bytes.
    for (const Field &field : SettingsLayout::Fields) {
        const std::uint8_t *from = field.written ? whole.data() : unit.data();
        QVERIFY2(std::equal(from + field.offset, from + field.offset + field.width,
                            plan.outgoing.begin() + field.offset),
                 field.key);
    }
}

// Each field gets its own value, so a widget reading the wrong offset shows the wrong number.
void SettingsTest::readShowsEveryField()
{
    QByteArray b(512, 0);
    b[0] = 7;
    b[1] = 2;
    // 0x12 then 0x34 read high byte first gives 0x1234, which is 4660.
    b[4] = char(0x12);
    b[5] = char(0x34);
    b[6] = 9;
    b[7] = 10;
    b[8] = 1;
    b[9] = 1;
    // Each word is 0xFF followed by 0xF0 + k. For k = 0 that is 65520, above the int16 range, so a
    // sign-extended read would show as a negative number.
    const int words[] = {10, 12, 14, 16, 18, 20, 40};
    for (int k = 0; k < 7; ++k) {
        b[words[k]] = char(0xFF);
        b[words[k] + 1] = char(0xF0 + k);
    }
    // Flags alternate 0, 1 from an even offset, so each box is checked against its own byte's
    // parity.
    for (int i = 22; i <= 27; ++i)
        b[i] = char(i % 2);
    for (int i = 34; i <= 37; ++i)
        b[i] = char(i % 2);
    b[38] = 15;
    b[39] = char(200);
    b[42] = 77;
    b[43] = 5;
    ConnectedWindow c;
    QVERIFY(c.connect(b));
    TForm1 &f = *c.form;
    QCOMPARE(f.Edit1->text(), QString("7"));
    QCOMPARE(f.Edit2->text(), QString::number(0x1234));
    QCOMPARE(f.Edit4->text(), QString("ПУЛЬТ"));
    QCOMPARE(f.Edit5->text(), QString("9"));
    QCOMPARE(f.Edit6->text(), QString("10"));
    QLineEdit *wordBoxes[] = {f.Edit7, f.Edit8, f.Edit9, f.Edit10, f.Edit11, f.Edit12, f.Edit20};
    // Each box must show the unsigned word value, 0xFFF0 + k.
    for (int k = 0; k < 7; ++k)
        QCOMPARE(wordBoxes[k]->text(), QString::number(0xFF00 + 0xF0 + k));
    QCOMPARE(f.Edit13->text(), QString("200"));
    QCheckBox *relay[] = {f.CheckBox5, f.CheckBox6, f.CheckBox7,
                          f.CheckBox8, f.CheckBox9, f.CheckBox10};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(relay[i]->isChecked(), (22 + i) % 2 == 1);
    QCheckBox *supervise[] = {f.CheckBox1, f.CheckBox2, f.CheckBox3, f.CheckBox4};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(supervise[i]->isChecked(), (34 + i) % 2 == 1);
    QVERIFY(f.CheckBox11->isChecked() && f.CheckBox12->isChecked());
    QCOMPARE(f.TrackBar1->value(), 15);
    QCOMPARE(f.TrackBar2->value(), 77);
    QCOMPARE(f.Edit21->text(), QString("77"));
    QCOMPARE(f.TrackBar3->value(), 5);
    QCOMPARE(f.Edit22->text(), QString("5"));
    // The held block is the one the unit sent, bytes that no widget shows included.
    QCOMPARE(transferBlock(f), b);
}

// Writing without an edit must leave the unit's block byte-identical to the one read at connect.
// The last log line must be the read-back's.
void SettingsTest::roundTripIsIdentical()
{
    for (quint32 seed : {11u, 12u, 13u}) {
        const QByteArray block = randomConsistentBlock(seed);
        ConnectedWindow c;
        QVERIFY(c.connect(block));
        press(c.form->Button4);
        QCOMPARE(c.sim.block(), block);
        QCOMPARE(logLines(*c.form).last(), QString("Прочитано"));
    }
}

// Each row gives a box, the typed text, the offset of its bytes, the bytes the unit must then
// store, and what the box shows after the read-back.
void SettingsTest::encodingEdges_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shownAfter");
    // 300 keeps its low byte 0x2C, so the box then shows 44.
    QTest::newRow("300 in a byte") << "Edit5"
                                   << "300" << 6 << QByteArray("\x2C") << "44";
    QTest::newRow("256 in a byte") << "Edit5"
                                   << "256" << 6 << QByteArray(1, '\0') << "0";
    QTest::newRow("-1 in a byte") << "Edit6"
                                  << "-1" << 7 << QByteArray("\xFF") << "255";
    QTest::newRow("-1 in a word") << "Edit7"
                                  << "-1" << 10 << QByteArray("\xFF\xFF") << "65535";
    QTest::newRow("65536 in a word") << "Edit8"
                                     << "65536" << 12 << QByteArray(2, '\0') << "0";
    // 70000 keeps 0x1170, which the read-back shows as 4464.
    QTest::newRow("70000 in a word") << "Edit9"
                                     << "70000" << 14 << QByteArray("\x11\x70") << "4464";
    // $0C1D is 3101. The box shows it in decimal after the read-back.
    QTest::newRow("hex in a word") << "Edit20"
                                   << "$0C1D" << 40 << QByteArray("\x0C\x1D") << "3101";
    // A leading blank and a plus sign are accepted.
    QTest::newRow("version") << "Edit1"
                             << " +4" << 0 << QByteArray("\x04") << "4";
    QTest::newRow("last field") << "Edit13"
                                << "0x33" << 39 << QByteArray("\x33") << "51";
}

void SettingsTest::encodingEdges()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shownAfter);
    ConnectedWindow c;
    QVERIFY(c.connect());
    const QByteArray before = c.sim.block();
    auto *edit = c.form->findChild<QLineEdit *>(field);
    QVERIFY(edit);
    edit->setText(text);
    press(c.form->Button4);
    QByteArray expected = before;
    // Only the row's bytes may change. Every other byte must match the block before the write.
    expected.replace(offset, bytes.size(), bytes);
    QCOMPARE(c.sim.block(), expected);
    QCOMPARE(edit->text(), shownAfter); // the read-back shows what the unit kept
}

// The bars hold the ranges the fields are written in elsewhere (SettingsLayout).
void SettingsTest::flagAndTrackBarOutOfRange()
{
    // Values outside a bar's range are clamped to it on reading. A write then sends the clamped
    // value, not the stored byte.
    const Field &frequency = SettingsLayout::field(Id::SupervisionFrequency);
    const Field &volume = SettingsLayout::field(Id::MessageVolume);
    const Field &blinkRate = SettingsLayout::field(Id::BoardBlinkRate);
    QByteArray b = randomConsistentBlock(5);
    // A flag of 2 leaves its box clear and is written back as 0.
    b[23] = 2; // a flag of 2 counts as not set
    b[frequency.offset] = char(frequency.max + 1);
    b[volume.offset] = char(volume.min - 1);
    b[blinkRate.offset] = char(blinkRate.max + 5); // the hidden bar
    ConnectedWindow c;
    QVERIFY(c.connect(b));
    QVERIFY(!c.form->CheckBox6->isChecked());
    QCOMPARE(c.form->TrackBar2->value(), frequency.max);
    QCOMPARE(c.form->TrackBar3->value(), volume.min);
    QCOMPARE(c.form->Edit22->text(), QString::number(volume.min));
    QCOMPARE(c.form->TrackBar1->value(), blinkRate.max);
    press(c.form->Button4);
    QByteArray expected = b;
    expected[23] = 0;
    expected[frequency.offset] = char(frequency.max);
    expected[volume.offset] = char(volume.min);
    expected[blinkRate.offset] = char(blinkRate.max);
    QCOMPARE(c.sim.block(), expected);
}

// The device-type box is filled from offset 1 on each read. Codes 3, 1 and 2 each give their own
// name.
void SettingsTest::deviceTypeTextKept()
{
    QByteArray b = randomConsistentBlock(6);
    b[1] = 2;
    ConnectedWindow c;
    QVERIFY(c.connect(b));
    QCOMPARE(c.form->Edit4->text(), QString("ПУЛЬТ"));
    for (const auto &[code, name] :
         {std::pair{3, "Модуль входов"}, std::pair{1, "ТАРВИК2"}, std::pair{2, "ПУЛЬТ"}}) {
        b[1] = char(code);
        c.sim.setBlock(b);
        press(c.form->Button5);
        QCOMPARE(c.form->Edit4->text(), QString(name));
    }
    // Code 7 names no type. A reconnection does not clear the box, while a read first sets it to
    // the no-data text and leaves it there.
    b[1] = 7;
    c.sim.setBlock(b);
    press(c.form->Button1); // a reconnection keeps the text of the previous read
    QCOMPARE(c.form->Edit4->text(), QString("ПУЛЬТ"));
    press(c.form->Button5); // "Читать" clears first
    QCOMPARE(c.form->Edit4->text(), QString("НЕТ ДАННЫХ"));
    // Code 0 names no type either, so the typed text survives the reconnection.
    b[1] = 0;
    c.sim.setBlock(b);
    c.form->Edit4->setText("typed");
    c.form->Edit2->setText("also typed");
    press(c.form->Button1);
    QCOMPARE(c.form->Edit4->text(), QString("typed"));
    // Neither text goes to the unit: offsets 1, 4 and 5 pass through.
    c.form->Edit4->setText("ТАРВИК2");
    c.form->Edit2->setText("9");
    press(c.form->Button4);
    // The whole block equals b, so a write built from the window gives back exactly what the
    // reconnection read.
    QCOMPARE(c.sim.block(), b);
}

// A write sends 'S' and the 512 bytes, then reads the block back. That is 1 + 512 + 3 = 516 bytes.
void SettingsTest::writeBytesOnWire()
{
    ConnectedWindow c;
    QVERIFY(c.connect());
    const QByteArray before = c.sim.block();
    const int lines = logLines(*c.form).size();
    press(c.form->Button4);
    const QByteArray wire = c.sim.received();
    QCOMPARE(wire.size(), 1 + 512 + 3);
    QCOMPARE(wire.at(0), 'S');
    QCOMPARE(wire.mid(1, 512), before);
    // The read-back, confirmed by a read made where the line has proved its place.
    QCOMPARE(wire.mid(513), QByteArray("RUR"));
    // The log shows the write, its success, then the read-back's wait and result, in that order.
    QCOMPARE(logLines(*c.form).mid(lines),
             QStringList({"Запись настроек...", "Записано.", "Чтение настроек...", "ЖДИТЕ...",
                          "Прочитано"}));
}

// A read-back spoiled on its way is not taken for what the unit holds; a unit that stores
// something else than it was sent is said so, and shows what it holds.
void SettingsTest::writeReadBackJudged()
{
    // The unit's block comes from seed 24, so a changed byte is easy to see.
    ConnectedWindow c;
    QVERIFY(c.connect(randomConsistentBlock(24)));
    TForm1 &f = *c.form;
    const QByteArray unit = c.sim.block();
    // The read-back of this write is spoiled in three bytes. The second write sends the window's
    // held block. The unit ending with its starting bytes shows that the spoiled reply was not
    // taken as the held block.
    c.sim.ok("fault corrupt 3");
    press(f.Button4);
    c.sim.ok("fault none");
    QCOMPARE(logLines(f).last(), QString("Прочитано"));
    press(f.Button4);
    QCOMPARE(c.sim.block(), unit);

    // Now the unit stores three bytes other than those it got. The log names the three-byte
    // difference, and the window takes the unit's stored block as its held block.
    c.sim.ok("fault misstore 3");
    const int lines = logLines(f).size();
    press(f.Button4);
    QCOMPARE(logLines(f).mid(lines),
             QStringList({"Запись настроек...", "Записано.", "Чтение настроек...", "ЖДИТЕ...",
                          "Ошибка записи: устройство хранит другие данные (3 байт)", "Прочитано"}));
    QVERIFY(c.sim.block() != unit);
    QCOMPARE(transferBlock(f), c.sim.block());
}

// A read sends "RUR", logs the wait and the result, and fills the boxes.
void SettingsTest::readButton()
{
    ConnectedWindow c;
    QVERIFY(c.connect());
    const int lines = logLines(*c.form).size();
    press(c.form->Button5);
    QCOMPARE(c.sim.received(), QByteArray("RUR"));
    QCOMPARE(logLines(*c.form).mid(lines), QStringList({"ЖДИТЕ...", "Прочитано"}));
    QCOMPARE(c.form->Edit9->text(), QString("1000"));
}

// open() opens the port without a completed handshake. The silent unit then makes the reconnect
// fail, so the connected flag stays clear.
void SettingsTest::notConnected()
{
    ConnectedWindow c;
    QVERIFY(c.open());
    c.sim.ok("fault silent");
    TForm1 &form = *c.form;
    press(form.Button1); // fails: the port is open, the flag clear
    c.sim.clearRecord();
    const QString log = form.Memo1->toPlainText();
    form.Edit5->setText("5");
    form.CheckBox4->setChecked(true);
    // A write and a factory reset do nothing while unconnected. The boxes, the log and the line
    // all stay as they were.
    press(form.Button4);
    press(form.Button3);
    QCOMPARE(form.Edit5->text(), QString("5"));
    QVERIFY(form.CheckBox4->isChecked());
    // A read clears the boxes to the no-data text even while unconnected, but sends nothing.
    press(form.Button5); // clears and waits, then stops
    QCOMPARE(form.Edit5->text(), QString("НЕТ ДАННЫХ"));
    QVERIFY(!form.CheckBox4->isChecked());
    QCOMPARE(form.Memo1->toPlainText(), log);
    QCOMPARE(c.sim.received(), QByteArray());
}

// Edit12 is empty and also bad, but only one box appears. Conversion stops at the first bad field,
// which is Edit9.
void SettingsTest::badTextSendsNothing()
{
    ConnectedWindow c;
    QVERIFY(c.connect());
    TForm1 &f = *c.form;
    const QByteArray held = transferBlock(f);
    const QString log = f.Memo1->toPlainText();
    f.Edit5->setText("12");
    f.Edit9->setText("abc");
    f.Edit12->setText("");
    ErrorBoxCatcher boxes;
    press(f.Button4);
    QTRY_COMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.texts.first(), QString("'abc' is not a valid integer value."));
    // The box title is the application's name, which here is the test executable's name.
    QCOMPARE(boxes.titles.first(), QString("tst_settings"));
    QCOMPARE(c.sim.received(), QByteArray());
    QCOMPARE(transferBlock(f), held);
    QCOMPARE(f.Memo1->toPlainText(), log);
    QCOMPARE(f.Edit5->text(), QString("12"));
    QCOMPARE(f.Edit9->text(), QString("abc"));
    // The next bad field is reported once the first is mended; the last one is Edit13.
    f.Edit9->setText("1");
    f.Edit12->setText("7");
    f.Edit13->setText("0x");
    press(f.Button4);
    QTRY_COMPARE(boxes.texts.size(), 2);
    QCOMPARE(boxes.texts.last(), QString("'0x' is not a valid integer value."));
    QCOMPARE(c.sim.received(), QByteArray());
}

// Each bad text in each field, one at a time, the others holding what the unit sent.
void SettingsTest::everyFieldRejectsBadText()
{
    // Eleven fields and seven bad texts give 77 writes. Each must raise exactly one box quoting
    // that text, with nothing sent and nothing logged.
    ConnectedWindow c;
    QVERIFY(c.connect());
    const QString log = c.form->Memo1->toPlainText();
    ErrorBoxCatcher boxes;
    for (const char *field : {"Edit1", "Edit5", "Edit6", "Edit7", "Edit8", "Edit9", "Edit10",
                              "Edit11", "Edit12", "Edit13", "Edit20"}) {
        auto *edit = c.form->findChild<QLineEdit *>(field);
        QVERIFY2(edit, field);
        const QString good = edit->text();
        // The texts cover empty, blank, non-numeric, int32 overflow, nine hex digits, a prefix
        // without digits, and a trailing blank.
        for (const QString text : {"", "   ", "abc", "2147483648", "$123456789", "0x", "12 "}) {
            const QString where = QStringLiteral("%1 '%2': ").arg(field, text);
            const qsizetype shown = boxes.texts.size();
            edit->setText(text);
            press(c.form->Button4);
            QTRY_VERIFY2(boxes.texts.size() > shown, qPrintable(where + "no error box"));
            QVERIFY2(boxes.texts.mid(shown) ==
                         QStringList{"'" + text + "' is not a valid integer value."},
                     qPrintable(where + boxes.texts.mid(shown).join(" | ")));
            QVERIFY2(c.sim.received().isEmpty(), qPrintable(where + "bytes went out"));
            QVERIFY2(c.form->Memo1->toPlainText() == log, qPrintable(where + "the log changed"));
            QVERIFY2(edit->text() == text, qPrintable(where + "the field shows " + edit->text()));
            // Restoring the good text keeps exactly one bad field for the next case.
            edit->setText(good);
        }
    }
}

// A reply of 100 of 512 bytes is refused whole. The held block stays and the boxes show the
// no-data text.
void SettingsTest::shortReplyTakesNothing()
{
    ConnectedWindow c;
    QVERIFY(c.connect());
    TForm1 &f = *c.form;
    const QByteArray held = transferBlock(f);
    c.sim.ok("fault short 100");
    press(f.Button5);
    QCOMPARE(logLines(f).last(), QString("Ошибка чтения: получено 100 из 512 байт"));
    QCOMPARE(transferBlock(f), held);
    QCOMPARE(f.Edit9->text(), QString("НЕТ ДАННЫХ"));
    // Nothing stale can be written: the no-data fields stop the write before any byte.
    c.sim.ok("fault none");
    c.sim.clearRecord();
    ErrorBoxCatcher boxes;
    press(f.Button4);
    QTRY_COMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.texts.first(), QString("'НЕТ ДАННЫХ' is not a valid integer value."));
    QCOMPARE(c.sim.received(), QByteArray());

    // A silent unit is reported as 0 of 512 bytes.
    c.sim.ok("fault silent");
    press(f.Button5);
    QCOMPARE(logLines(f).last(), QString("Ошибка чтения: получено 0 из 512 байт"));
}

// "ЗАПИСЬ" and the factory reset lay the window over the held block, whose other bytes the
// window does not show: after a read that failed, on this unit or on one connected before,
// they send nothing at all.
void SettingsTest::writeNeedsBlockConfirmedHere()
{
    const QString notRead =
        QStringLiteral("Ошибка записи: настройки не прочитаны, запись не выполнена");
    ConnectedWindow c;
    QVERIFY(c.connect(randomConsistentBlock(31)));
    TForm1 &f = *c.form;
    // A valid "2" in every integer box means the text check cannot be what stops the write below.
    const auto typeFields = [&f] {
        for (QLineEdit *edit : {f.Edit1, f.Edit5, f.Edit6, f.Edit7, f.Edit8, f.Edit9, f.Edit10,
                                f.Edit11, f.Edit12, f.Edit13, f.Edit20})
            edit->setText(QStringLiteral("2"));
    };
    // Another unit on the same port, whose block does not come whole at the connect.
    const QByteArray other = randomConsistentBlock(32);
    // The handshake succeeds but the block comes back short. The window is connected without a
    // block confirmed on this connection.
    c.sim.setBlock(other);
    c.sim.ok("fault short 100");
    press(f.Button1);
    QVERIFY(f.connected());
    c.sim.ok("fault none");
    typeFields();
    c.sim.clearRecord();
    // Both the write and the factory reset stop with the same message. No byte goes out, and the
    // unit keeps the other block.
    press(f.Button4);
    QCOMPARE(logLines(f).last(), notRead);
    press(f.Button3);
    QCOMPARE(logLines(f).last(), notRead);
    QCOMPARE(c.sim.received(), QByteArray());
    QCOMPARE(c.sim.block(), other);

    // A confirmed read on this connection, and the write goes out over it; a failed read
    // since stops it again.
    press(f.Button5);
    QCOMPARE(logLines(f).last(), QString("Прочитано"));
    typeFields();
    press(f.Button4);
    QCOMPARE(logLines(f).last(), QString("Прочитано"));
    // Bytes from offset 50 on come from the held block, which this read took from the unit, so
    // they equal the other block.
    QCOMPARE(c.sim.block().mid(50), other.mid(50));
    // A failed read since the last good one blocks the write again, even though a confirmed block
    // was held.
    c.sim.ok("fault short 7");
    press(f.Button5);
    c.sim.ok("fault none");
    typeFields();
    const QByteArray stored = c.sim.block();
    c.sim.clearRecord();
    press(f.Button4);
    QCOMPARE(logLines(f).last(), notRead);
    QCOMPARE(c.sim.received(), QByteArray());
    QCOMPARE(c.sim.block(), stored);
}

// A line out of step with the unit: a unit that holds back the end of each reply and sends it
// ahead of the next, a reply's tail after a pause with junk ahead of it, junk ahead of every
// reply. Whatever the gaps and the adapter, a settings read gives the unit's own block or
// nothing; a unit out of step on every reply is refused every time; a clean line is never
// refused.
void SettingsTest::outOfStepLineGivesTheBlockOrNothing_data()
{
    // Ten rows for each of five adapter settings. taken counts the reads out of five that give a
    // complete block. -1 accepts any count, and only the bytes of each complete block are checked.
    QTest::addColumn<QString>("adapter");
    QTest::addColumn<QString>("standing");
    QTest::addColumn<QString>("once"); // before each read
    QTest::addColumn<int>("taken");    // reads of five that give the block; -1: any
    for (const char *adapter : {"none", "ftdi1", "ftdi16", "cp210x", "ch340"}) {
        const auto row = [adapter](const char *name, const char *standing, const char *once,
                                   int taken) {
            QTest::newRow(qPrintable(
                QStringLiteral("%1 %2").arg(QLatin1String(adapter), QLatin1String(name))))
                << QString::fromLatin1(adapter) << QString::fromLatin1(standing)
                << QString::fromLatin1(once) << taken;
        };
        row("clean", "", "", 5);
        // A pause inside every block still lets all five reads through.
        row("a pause inside every block", "fault split 300 900", "", 5);
        // A unit that holds back each reply's end is out of step on every read, so all five are
        // refused.
        row("tail 496", "fault tail 496", "", 0);
        row("tail 496, shift 16", "fault tail 496", "fault shift-once 16 0", 0);
        row("tail 16", "fault tail 16", "", 0);
        row("junk ahead of every reply", "fault garbage 2", "", 0);
        row("split 496 20, shift 16 20", "fault split 496 20", "fault shift-once 16 20", -1);
        row("split 511 20, shift 1 20", "fault split 511 20", "fault shift-once 1 20", -1);
        row("split 300 900, junk 7", "fault split 300 900", "fault garbage-once 7", -1);
        row("shift 16 120", "", "fault shift-once 16 120", -1);
    }
}

// The link is driven without a window. The handshake must be accepted before any settings read.
void SettingsTest::outOfStepLineGivesTheBlockOrNothing()
{
    QFETCH(QString, adapter);
    QFETCH(QString, standing);
    QFETCH(QString, once);
    QFETCH(int, taken);
    SimulatedUnit unit(adapter);
    const QByteArray block = randomConsistentBlock(33);
    unit.setBlock(block);
    QVERIFY(unit.line().open(4));
    UnitLink link(unit.line());
    QVERIFY(link.handshake().accepted);
    if (!standing.isEmpty())
        unit.ok(standing);
    int confirmed = 0;
    for (int read = 0; read < 5; ++read) {
        if (!once.isEmpty())
            unit.ok(once);
        // Incomplete replies are skipped. Any complete one must be exactly the unit's block, never
        // bytes mixed from two replies.
        const UnitLink::BlockReply reply = SettingsRead(link).run();
        if (!reply.complete())
            continue;
        ++confirmed;
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(reply.bytes.data()), 512), block);
    }
    if (taken >= 0)
        QCOMPARE(confirmed, taken);
}

// On the pty: the write meets the real line's hang-up.
void SettingsTest::writeNotTakenByPort()
{
    // A pty carries the bytes through a real serial line. A hang-up there makes the port refuse
    // the write.
    PtyWindow c;
    QVERIFY(c.connect());
    TForm1 &f = *c.form;
    c.sim.ok("hangup");
    f.Edit5->setText("77");
    press(f.Button4);
    const QStringList lines = logLines(f);
    QVERIFY(!lines.contains("Записано."));
    // The last three lines must be the write's start, the port's refusal and the lost connection,
    // with no success line.
    QCOMPARE(lines.mid(lines.size() - 3),
             QStringList({"Запись настроек...",
                          "Ошибка записи: порт не принял данные, настройки не записаны",
                          "Связь с устройством потеряна"}));
    QCOMPARE(f.Edit5->text(), QString("77")); // the typed values are kept for another try
    // The lost line has ended the connection: the reset sends nothing and says nothing.
    QVERIFY(!f.connected());
    // Unconnected after the hang-up, the reset adds no log line.
    press(f.Button3);
    QCOMPARE(logLines(f), lines);
}

// A factory reset sends 'S', the factory-over-start block, then reads it back with "RUR". Matching
// read-back bytes give the two-line log.
void SettingsTest::factoryResetIdentical()
{
    const QByteArray start = randomConsistentBlock(21);
    ConnectedWindow c;
    QVERIFY(c.connect(start));
    TForm1 &f = *c.form;
    const QString edit9 = f.Edit9->text();
    const int lines = logLines(f).size();
    press(f.Button3);
    const QByteArray factory = factoryBlockOver(start);
    QCOMPARE(c.sim.received(), QByteArray("S") + factory + QByteArray("RUR"));
    QCOMPARE(logLines(f).mid(lines), QStringList({"Запись...", "Завдские настройки"}));
    QCOMPARE(c.sim.block(), factory);
    // The window keeps its values but for the supervision frequency, moved to 39.
    QCOMPARE(f.TrackBar2->value(), 39);
    QCOMPARE(f.Edit21->text(), QString("39"));
    QCOMPARE(f.Edit9->text(), edit9);
    // The held block becomes the factory block, while the boxes keep what they showed.
    QCOMPARE(transferBlock(f), factory);
}

// Three misstored bytes are logged as an error count of 3 between two marker lines.
void SettingsTest::factoryResetWithDifferences()
{
    ConnectedWindow c;
    QVERIFY(c.connect(randomConsistentBlock(22)));
    c.sim.ok("fault misstore 3");
    const int lines = logLines(*c.form).size();
    press(c.form->Button3);
    QCOMPARE(logLines(*c.form).mid(lines),
             QStringList({"Запись...", "!!!!!!!!!!!!!!!!", "Ошибок:", "3", "!!!!!!!!!!!!!!!!"}));
}

// With no reply bytes, all 512 bytes are counted as differences.
void SettingsTest::factoryResetSilentUnit()
{
    ConnectedWindow c;
    QVERIFY(c.connect(randomConsistentBlock(23)));
    c.sim.ok("fault short 0");
    press(c.form->Button3);
    // Nothing came back: every byte counts as a difference.
    const QStringList lines = logLines(*c.form);
    QCOMPARE(lines.at(lines.size() - 3), QString("Ошибок:"));
    QVERIFY(lines.at(lines.size() - 2).toInt() >= 1);
    QCOMPARE(lines.at(lines.size() - 2), QString("512"));
}

// The first reset's reply was good. A later reply of 300 bytes must count the 212 missing bytes
// (512 - 300) as differences, not reuse the earlier answer.
void SettingsTest::factoryResetShortAfterGoodOne()
{
    ConnectedWindow c;
    QVERIFY(c.connect(randomConsistentBlock(24)));
    press(c.form->Button3);
    QCOMPARE(logLines(*c.form).last(), QString("Завдские настройки"));
    // The check before had a good answer; a short one must not pass for it.
    c.sim.ok("fault short 300");
    press(c.form->Button3);
    const QStringList lines = logLines(*c.form);
    QCOMPARE(lines.mid(lines.size() - 4),
             QStringList({"!!!!!!!!!!!!!!!!", "Ошибок:", "212", "!!!!!!!!!!!!!!!!"}));
}

// QTEST_MAIN builds an application object, which the window and its error boxes need.
QTEST_MAIN(SettingsTest)
#include "tst_settings.moc"
