#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

// The forward-secure seal of a journal's records. The site keeps one sealing key, for the
// record it will seal next; after each record the key moves on by a one-way step (SHA-256 of
// the key), and the old one is overwritten on the disk. The verification key is the seed the
// keys grow from: the key for record 1 is one step on from it. It is handed to the inspector
// once and never written to the site, and from it every key follows.
//
// So whoever holds the site later holds only the key for records still to come: no earlier
// record can be rewritten so that its seal checks out, even with its SHA-256 chain recomputed.
class SealKey {
public:
    static constexpr int Size = 32; // bytes of a key

    // A new verification key, from the system's random source.
    static QByteArray first();
    // The key after `key`.
    static QByteArray step(const QByteArray &key);
    // The key for record `seq` (from 1): `seq` steps on from the verification key.
    static QByteArray forRecord(const QByteArray &verification, qint64 seq);
    // The seal of `data` under `key`: HMAC-SHA256, as 64 hex digits.
    static QByteArray seal(const QByteArray &key, const QByteArray &data);

    // The verification key as the inspector writes it down, and back; nothing when the text
    // is no key (spaces and dashes between the digits are allowed).
    static QByteArray text(const QByteArray &key);
    static std::optional<QByteArray> fromText(const QByteArray &text);

    // The key file: the record the key seals next and the key, in text of one fixed length, so
    // that moving it on overwrites the old key where it stood.
    struct Stored {
        qint64 seq = 1;
        QByteArray key;
    };
    static QByteArray fileText(const Stored &stored);
    static std::optional<Stored> parseFile(const QByteArray &text);
};
