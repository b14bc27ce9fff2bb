// The settings-file parser, which reads files the user names (and files that other tools may
// have written). The first input byte picks what the rest is:
//  - a text of any kind: parse() never accepts a value outside its field's width, and where it
//    accepts a text it accepts the same document written compactly, with the same result (so
//    the scan for keys given twice does not depend on the layout of the text);
//  - a block, a port and a time: write() then parse() gives back that block and every field's
//    value in it, whatever characters the port and the time hold;
//  - a key of a written file given a second time, spelled with any mix of escapes, after a
//    port of any characters: refused;
//  - a number of any size in place of a field's value: taken exactly when it fits the field.

#include "fuzzcheck.h"
#include "records/settingsfile.h"

#include <QJsonDocument>
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>

namespace {

using SettingsLayout::Field;

QString anyText(FuzzedDataProvider &data)
{
    const std::size_t units = data.ConsumeIntegralInRange<std::size_t>(0, 24);
    QString text;
    for (std::size_t i = 0; i < units; ++i)
        text += QChar(data.ConsumeIntegral<char16_t>());
    return text;
}

SettingsBlock::Block anyBlock(FuzzedDataProvider &data)
{
    SettingsBlock::Block block{};
    const std::vector<std::uint8_t> bytes = data.ConsumeBytes<std::uint8_t>(block.size());
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return block;
}

bool sameContents(const SettingsFile::Contents &a, const SettingsFile::Contents &b)
{
    return a.block == b.block && a.fields == b.fields;
}

void checkText(const QByteArray &text)
{
    QString error;
    const std::optional<SettingsFile::Contents> contents = SettingsFile::parse(text, &error);
    if (!contents) {
        FUZZ_CHECK(!error.isEmpty(), "a refused file gives no reason");
        return;
    }
    for (const Field &field : SettingsLayout::Fields) {
        const std::optional<int> value = contents->fields[std::size_t(field.id)];
        FUZZ_CHECK(!value || (*value >= 0 && *value <= SettingsLayout::widthMax(field)),
                   "%s taken as %d", field.key, *value);
    }
    const QByteArray compact = QJsonDocument::fromJson(text).toJson(QJsonDocument::Compact);
    const std::optional<SettingsFile::Contents> again = SettingsFile::parse(compact, &error);
    FUZZ_CHECK(again && sameContents(*contents, *again), "the compact form reads otherwise: %s",
               fuzzShow(error).constData());
}

void checkRoundTrip(FuzzedDataProvider &data)
{
    const QString port = anyText(data);
    const QString time = anyText(data);
    const SettingsBlock::Block block = anyBlock(data);
    QString error;
    const std::optional<SettingsFile::Contents> contents =
        SettingsFile::parse(SettingsFile::write(block, port, time), &error);
    FUZZ_CHECK(contents, "a written file is refused (port \"%s\", time \"%s\"): %s",
               fuzzShow(port).constData(), fuzzShow(time).constData(), fuzzShow(error).constData());
    FUZZ_CHECK(contents->block == block, "the block came back otherwise");
    for (const Field &field : SettingsLayout::Fields) {
        const std::optional<int> value = contents->fields[std::size_t(field.id)];
        FUZZ_CHECK(value && *value == SettingsBlock::value(field, block.data()),
                   "%s came back otherwise", field.key);
    }
}

// `key` as JSON string contents, each character at the input's choice plain or \uXXXX.
QByteArray spelled(FuzzedDataProvider &data, const QByteArray &key)
{
    QByteArray out;
    for (const char c : key) {
        if (data.ConsumeBool())
            out += QStringLiteral("\\u%1").arg(int(c), 4, 16, QChar(u'0')).toLatin1();
        else
            out += c;
    }
    return out;
}

void checkDuplicate(FuzzedDataProvider &data)
{
    const QString port = anyText(data);
    const SettingsBlock::Block block = anyBlock(data);
    QByteArray text = SettingsFile::write(block, port, QStringLiteral("now"));
    QByteArray key;
    QByteArray value;
    qsizetype at = 0;
    if (data.ConsumeBool()) {
        // A root key again, at the root's start.
        key = data.ConsumeBool() ? "format" : "version";
        value = key == "format" ? "\"tarvik2-settings\"" : "1";
        at = text.indexOf('{') + 1;
    } else {
        // A field again, at the start of "fields".
        const Field &field = SettingsLayout::Fields[data.ConsumeIntegralInRange<std::size_t>(
            0, SettingsLayout::Fields.size() - 1)];
        key = field.key;
        value = field.kind == SettingsLayout::Kind::Flag ? "false" : "0";
        at = text.indexOf("\"fields\": {") + 11;
    }
    const QByteArray blanks(data.ConsumeIntegralInRange<int>(0, 3), ' ');
    text.insert(at, blanks + '"' + spelled(data, key) + "\":" + blanks + value + ',');
    QString error;
    const std::optional<SettingsFile::Contents> contents = SettingsFile::parse(text, &error);
    FUZZ_CHECK(!contents && error.contains(QStringLiteral("given twice")),
               "\"%s\" given twice is not refused as such: %s", key.constData(),
               fuzzShow(error).constData());
}

void checkValue(FuzzedDataProvider &data)
{
    const SettingsBlock::Block block = anyBlock(data);
    const Field &field = SettingsLayout::Fields[data.ConsumeIntegralInRange<std::size_t>(
        0, SettingsLayout::Fields.size() - 1)];
    if (field.kind != SettingsLayout::Kind::Number)
        return;
    // Near either end of the field's width as often as anywhere else.
    const qint64 edge = data.ConsumeBool() ? SettingsLayout::widthMax(field) : 0;
    const qint64 number = data.ConsumeBool() ? edge + data.ConsumeIntegralInRange<qint64>(-2, 2)
                                             : data.ConsumeIntegralInRange<qint64>(-3, 70000);
    QByteArray text = SettingsFile::write(block, QStringLiteral("COM1"), QStringLiteral("now"));
    const QByteArray old = '"' + QByteArray(field.key) +
                           "\": " + QByteArray::number(SettingsBlock::value(field, block.data()));
    const qsizetype at = text.indexOf(old, text.indexOf("\"fields\""));
    FUZZ_CHECK(at >= 0, "%s is not in the written file", field.key);
    text.replace(at, old.size(), '"' + QByteArray(field.key) + "\": " + QByteArray::number(number));
    QString error;
    const std::optional<SettingsFile::Contents> contents = SettingsFile::parse(text, &error);
    const bool fits = number >= 0 && number <= SettingsLayout::widthMax(field);
    FUZZ_CHECK(bool(contents) == fits, "%s: %lld %s", field.key, (long long)number,
               fits ? "refused" : "taken");
    FUZZ_CHECK(!contents || contents->fields[std::size_t(field.id)] == int(number),
               "%s: %lld taken otherwise", field.key, (long long)number);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    FuzzedDataProvider data(bytes, size);
    switch (data.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: {
        const std::string text = data.ConsumeRemainingBytesAsString();
        checkText(QByteArray(text.data(), qsizetype(text.size())));
        break;
    }
    case 1:
        checkRoundTrip(data);
        break;
    case 2:
        checkDuplicate(data);
        break;
    default:
        checkValue(data);
        break;
    }
    return 0;
}
