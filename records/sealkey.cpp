/*
 * Makes, steps and formats the forward-secure keys: a random verification key, a SHA-256 step
 * applied once per record, HMAC seals, and the hex forms for the inspector and the fixed-length
 * key file. forRecord repeats the step from the verification key, so its cost grows with the
 * record number.
 */
#include "records/sealkey.h"

#include <QCryptographicHash>
#include <QList>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <cctype>

namespace {

// Marks the step, so that a key is never also the hash of some other use of the same bytes.
const QByteArray StepLabel("tarvik2 sealing key step\n");
const QByteArray FileLabel("tarvik2 sealing key, record ");

} // namespace

QByteArray SealKey::first()
{
    QByteArray key(Size, Qt::Uninitialized);
    // Size is a multiple of four, so the key is filled whole as 32-bit words.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(key.data()),
                                         reinterpret_cast<quint32 *>(key.data() + Size));
    return key;
}

QByteArray SealKey::step(const QByteArray &key)
{
    return QCryptographicHash::hash(StepLabel + key, QCryptographicHash::Sha256);
}

QByteArray SealKey::forRecord(const QByteArray &verification, qint64 seq)
{
    QByteArray key = verification;
    // For seq 0 the verification key itself comes back; for seq 3 it is hashed three times.
    for (qint64 n = 0; n < seq; ++n)
        key = step(key);
    return key;
}

QByteArray SealKey::seal(const QByteArray &key, const QByteArray &data)
{
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256).toHex();
}

QByteArray SealKey::text(const QByteArray &key) { return key.toHex(); }

std::optional<QByteArray> SealKey::fromText(const QByteArray &text)
{
    QByteArray digits;
    for (const char c : text) {
        if (c == ' ' || c == '-')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        digits += c;
    }
    // Counts the digits left once spaces and dashes are dropped: 64 for a 32-byte key.
    if (digits.size() != 2 * Size)
        return std::nullopt;
    return QByteArray::fromHex(digits);
}

QByteArray SealKey::fileText(const Stored &stored)
{
    // The number is padded to 12 digits (seq 7 becomes 000000000007), so each later key file has
    // the same length.
    return FileLabel + QByteArray::number(stored.seq).rightJustified(12, '0') + ' ' +
           stored.key.toHex() + '\n';
}

std::optional<SealKey::Stored> SealKey::parseFile(const QByteArray &text)
{
    if (!text.startsWith(FileLabel) || !text.endsWith('\n'))
        return std::nullopt;
    const QList<QByteArray> parts = text.mid(FileLabel.size()).trimmed().split(' ');
    if (parts.size() != 2 || parts[1].size() != 2 * Size)
        return std::nullopt;
    bool ok = false;
    const qint64 seq = parts[0].toLongLong(&ok);
    const QByteArray key = QByteArray::fromHex(parts[1]);
    // fromHex skips characters that are not hex, so a key holding any of them comes out short and
    // fails the size check.
    if (!ok || seq < 1 || key.size() != Size)
        return std::nullopt;
    return Stored{seq, key};
}
