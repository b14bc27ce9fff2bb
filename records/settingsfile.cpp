/*
 * Writes and reads the settings file of one settings block, and turns block differences into text
 * lines. write lays the JSON out by hand, line by line, so the keys keep a fixed order. parse lets
 * QJsonDocument read the text and then adds the checks it does not make: a repeated key, the
 * format name and version, unknown keys, a block of exactly the right hex length, and each field's
 * type and range. takeValue is the one value check, shared by parse and by applySet, which first
 * turns a command-line KEY=VALUE into the same JSON value.
 */
#include "records/settingsfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <cmath>

namespace SettingsFile {

namespace {

using SettingsLayout::Field;
using SettingsLayout::Kind;

constexpr const char *FormatName = "tarvik2-settings";
constexpr int FormatVersion = 1;

// For a"b the array text is ["a\"b"], and cutting the first and last characters leaves "a\"b" with
// its quotes and escape.
QString quoted(const QString &text)
{
    // QJsonDocument escapes; the array around the string is cut off again.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QString rangeText(int min, int max) { return QStringLiteral("%1-%2").arg(min).arg(max); }

QString byteText(std::uint8_t byte)
{
    // Always two lowercase hex digits: 5 gives 0x05 and 90 gives 0x5a.
    return QStringLiteral("0x%1").arg(byte, 2, 16, QLatin1Char('0'));
}

} // namespace

QByteArray write(const SettingsBlock::Block &block, const QString &port, const QString &time)
{
    QStringList lines;
    lines << QStringLiteral("{");
    lines << QStringLiteral("  \"format\": %1,").arg(quoted(QLatin1String(FormatName)));
    lines << QStringLiteral("  \"version\": %1,").arg(FormatVersion);
    lines << QStringLiteral("  \"source\": {");
    lines << QStringLiteral("    \"port\": %1,").arg(quoted(port));
    lines << QStringLiteral("    \"time\": %1,").arg(quoted(time));
    // The device type is taken straight from the second byte of the block, as a plain number.
    lines << QStringLiteral("    \"device_type\": %1").arg(block[1]);
    lines << QStringLiteral("  },");
    lines << QStringLiteral("  \"fields\": {");
    const auto &fields = SettingsLayout::Fields;
    // Fields go out in SettingsLayout order, and the last one gets no comma so the object stays
    // valid JSON.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field &field = fields[i];
        const int value = SettingsBlock::value(field, block.data());
        // Flags become JSON booleans and everything else a decimal number, the two forms takeValue
        // accepts back.
        const QString text = field.kind == Kind::Flag ? QLatin1String(value ? "true" : "false")
                                                      : QString::number(value);
        lines << QStringLiteral("    \"%1\": %2%3")
                     .arg(QLatin1String(field.key), text,
                          QLatin1String(i + 1 < fields.size() ? "," : ""));
    }
    lines << QStringLiteral("  },");
    // The whole block follows, two hex digits per byte, so bytes that no field names are kept too.
    const QByteArray hex =
        QByteArray(reinterpret_cast<const char *>(block.data()), block.size()).toHex();
    lines << QStringLiteral("  \"block\": \"%1\"").arg(QString::fromLatin1(hex));
    lines << QStringLiteral("}");
    return lines.join(QLatin1Char('\n')).toUtf8() + '\n';
}

namespace {

bool takeValue(const Field &field, const QJsonValue &json, Wanted &wanted, QString *error)
{
    int value = 0;
    if (field.kind == Kind::Flag) {
        if (!json.isBool()) {
            *error = QStringLiteral("%1 must be true or false").arg(QLatin1String(field.key));
            return false;
        }
        value = json.toBool() ? 1 : 0;
    } else {
        // The -1 fallback only stands for a non-number, which the isDouble test rejects before the
        // value is used.
        const double number = json.toDouble(-1);
        const int max = SettingsLayout::widthMax(field);
        if (!json.isDouble() || number != std::floor(number)) {
            *error = QStringLiteral("%1 must be a whole number").arg(QLatin1String(field.key));
            return false;
        }
        if (number < 0 || number > max) {
            *error = QStringLiteral("%1: %2 is outside %3")
                         .arg(QLatin1String(field.key), QString::number(number, 'g', 17),
                              rangeText(0, max));
            return false;
        }
        // The range check above keeps the number within 0 and an int maximum, so the cast loses
        // nothing.
        value = int(number);
    }
    wanted[std::size_t(field.id)] = value;
    return true;
}

// The first key that one object of a JSON text gives twice, or nothing. QJsonDocument keeps
// the last of them without a word; the text has passed its parser, so its strings are whole.
std::optional<QString> duplicateKey(const QByteArray &json)
{
    // One open bracket: whether it is an object and, for an object, the keys already read in it.
    struct Level {
        bool object;
        QSet<QString> keys;
    };
    std::vector<Level> levels;
    bool keyNext = false; // inside an object, where a key comes next
    for (qsizetype i = 0; i < json.size(); ++i) {
        switch (json[i]) {
        case '{':
        case '[':
            // Each level starts with no keys, so the same key may appear again in a nested or
            // sibling object.
            levels.push_back({json[i] == '{', {}});
            keyNext = levels.back().object;
            break;
        case '}':
        case ']':
            if (!levels.empty())
                levels.pop_back();
            // A closing bracket ends a value, so only a following comma can lead to another key.
            keyNext = false;
            break;
        case ',':
            // A comma inside an object means a key comes next; inside an array, a value does.
            keyNext = !levels.empty() && levels.back().object;
            break;
        case '"': {
            // Finds the closing quote, jumping two bytes over each backslash so an escaped quote
            // does not end the string.
            qsizetype end = i + 1;
            while (end < json.size() && json[end] != '"')
                end += json[end] == '\\' ? 2 : 1;
            if (keyNext) {
                // Qt's own reading of the string, escapes and all.
                const QString key = QJsonDocument::fromJson('[' + json.mid(i, end - i + 1) + ']')
                                        .array()
                                        .at(0)
                                        .toString();
                if (levels.back().keys.contains(key))
                    return key;
                levels.back().keys.insert(key);
                // Once the key is read, the next string is its value, not a key, until another
                // comma.
                keyNext = false;
            }
            // Resuming after the closing quote keeps braces, brackets and commas inside strings
            // from being counted.
            i = end;
            break;
        }
        default:
            break;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<Contents> parse(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Text that does not parse fails here, before any other check, with Qt's reason and the byte
    // offset.
    if (document.isNull()) {
        *error = QStringLiteral("not JSON: %1 at byte %2")
                     .arg(parseError.errorString())
                     .arg(parseError.offset);
        return std::nullopt;
    }
    // This works on the raw bytes, because the parsed document has already dropped the earlier of
    // two equal keys.
    if (const std::optional<QString> key = duplicateKey(json)) {
        *error = QStringLiteral("the key \"%1\" is given twice").arg(*key);
        return std::nullopt;
    }
    // A root that is not an object gives an empty object, which then fails the format check.
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("format")).toString() != QLatin1String(FormatName)) {
        *error = QStringLiteral("not a settings file (\"format\" is not \"%1\")")
                     .arg(QLatin1String(FormatName));
        return std::nullopt;
    }
    // The version must equal FormatVersion as a JSON number; the string "1" fails.
    if (root.value(QStringLiteral("version")) != QJsonValue(FormatVersion)) {
        *error = QStringLiteral("unknown settings file version (this tool reads version %1)")
                     .arg(FormatVersion);
        return std::nullopt;
    }
    // Unknown top-level keys are refused; a missing "source" is accepted, since parse never reads
    // it.
    for (auto it = root.begin(); it != root.end(); ++it) {
        static const QStringList Known{QStringLiteral("format"), QStringLiteral("version"),
                                       QStringLiteral("source"), QStringLiteral("fields"),
                                       QStringLiteral("block")};
        if (!Known.contains(it.key())) {
            *error = QStringLiteral("unknown key \"%1\"").arg(it.key());
            return std::nullopt;
        }
    }
    Contents contents;
    const QByteArray hex = root.value(QStringLiteral("block")).toString().toLatin1();
    const QByteArray bytes = QByteArray::fromHex(hex);
    // The text must have exactly 2 × Size characters, and comparing the re-encoded bytes with the
    // lower-cased text refuses any character fromHex would skip, while upper-case digits still
    // pass.
    if (hex.size() != 2 * SettingsBlock::Size || bytes.size() != SettingsBlock::Size ||
        bytes.toHex() != hex.toLower()) {
        *error = QStringLiteral("\"block\" must be %1 hex digits").arg(2 * SettingsBlock::Size);
        return std::nullopt;
    }
    // The block is taken as the file gives it; the named fields below are kept apart in
    // contents.fields and are not laid over it here.
    std::copy(bytes.begin(), bytes.end(), contents.block.begin());
    const QJsonValue fields = root.value(QStringLiteral("fields"));
    if (!fields.isObject()) {
        *error = QStringLiteral("\"fields\" must be an object");
        return std::nullopt;
    }
    const QJsonObject object = fields.toObject();
    // Each field given is checked and stored; a field the file leaves out is not touched here.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const Field *field = SettingsLayout::find(it.key());
        if (!field) {
            *error = QStringLiteral("unknown field \"%1\"").arg(it.key());
            return std::nullopt;
        }
        // The first bad field stops parsing, with takeValue's reason in error.
        if (!takeValue(*field, it.value(), contents.fields, error))
            return std::nullopt;
    }
    return contents;
}

bool applySet(const QString &assignment, Wanted &wanted, QString *error)
{
    // No '=' gives -1 and a leading '=' gives 0, and both are refused below; "a=b=c" gives key a
    // and value "b=c".
    const qsizetype equals = assignment.indexOf(QLatin1Char('='));
    const QString key = assignment.left(equals);
    const QString text = assignment.mid(equals + 1);
    // The lookup is skipped when there is no key, so find never sees an empty or whole-text name.
    const Field *field = equals > 0 ? SettingsLayout::find(key) : nullptr;
    if (equals <= 0) {
        *error = QStringLiteral("--set %1: give KEY=VALUE").arg(assignment);
        return false;
    }
    if (!field) {
        *error = QStringLiteral("--set %1: unknown field \"%2\"").arg(assignment, key);
        return false;
    }
    if (!field->written) {
        *error =
            QStringLiteral("--set %1: %2 is informative and never written").arg(assignment, key);
        return false;
    }
    QJsonValue value;
    if (field->kind == Kind::Flag) {
        if (text != QLatin1String("true") && text != QLatin1String("false")) {
            *error = QStringLiteral("--set %1: %2 must be true or false").arg(assignment, key);
            return false;
        }
        // Only the exact words true and false are taken; 1, 0 and other spellings are refused.
        value = text == QLatin1String("true");
    } else {
        bool ok = false;
        // "7" passes, while "7.0" and "seven" do not. As a double, the number then goes through
        // the same range check a file's value does.
        const qlonglong number = text.toLongLong(&ok);
        if (!ok) {
            *error = QStringLiteral("--set %1: %2 must be a whole number").arg(assignment, key);
            return false;
        }
        value = double(number);
    }
    if (!takeValue(*field, value, wanted, error)) {
        // The reason gets the assignment in front, like the errors above.
        error->prepend(QStringLiteral("--set %1: ").arg(assignment));
        return false;
    }
    return true;
}

// Numbers print in decimal; a flag prints true or false, and when its stored byte is above 1 the
// raw byte is added, so a byte of 5 gets " (byte 5)" after the word.
QString valueText(const Field &field, const std::uint8_t *block)
{
    const int value = SettingsBlock::value(field, block);
    if (field.kind == Kind::Number)
        return QString::number(value);
    // Reads the raw byte at the field's offset, so a flag stored as something other than 0 or 1
    // still shows what the block holds.
    const int byte = block[field.offset];
    QString text = QLatin1String(value ? "true" : "false");
    if (byte > 1)
        text += QStringLiteral(" (byte %1)").arg(byte);
    return text;
}

std::vector<QString> differenceLines(const std::vector<SettingsBlock::Difference> &differences,
                                     const std::uint8_t *from, const std::uint8_t *to,
                                     const QString &arrow)
{
    std::vector<QString> lines;
    for (const SettingsBlock::Difference &d : differences) {
        // A difference with a field is shown by its key and values; one without a field is shown
        // by offset as raw bytes.
        if (d.field) {
            lines.push_back(QLatin1String(d.field->key) + QStringLiteral(": ") +
                            valueText(*d.field, from) + arrow + valueText(*d.field, to));
        } else {
            // One multi-argument arg() fills every placeholder in one pass: no digit after a
            // placeholder and nothing in the arrow can be taken for another one.
            lines.push_back(QStringLiteral("offset %1: %2%3%4")
                                .arg(QString::number(d.offset), byteText(from[d.offset]), arrow,
                                     byteText(to[d.offset])));
        }
    }
    return lines;
}

std::vector<QString> differenceLines(const std::uint8_t *from, const std::uint8_t *to,
                                     const QString &arrow)
{
    // compare supplies the differences between the two blocks, and the first overload renders
    // them.
    return differenceLines(SettingsBlock::compare(from, to), from, to, arrow);
}

} // namespace SettingsFile
