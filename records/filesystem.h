#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The system's files as the records use them, one implementation per platform
// (filesystem_linux.cpp, filesystem_windows.cpp); Files, Journal and Site hold the logic.
// Every call that fails gives the reason in the system's own words.
namespace FileSystem {

// How a file is opened. No open waits: a FIFO with nobody at its far end is refused at once.
enum class Mode {
    Read,      // an existing file, to read
    Update,    // an existing file, to read and to overwrite in place
    Append,    // to read and to append to; made where it is missing
    CreateNew, // made where nothing is ("File exists" otherwise), to write
    Log,       // to write from its start: a file made or emptied, or whatever else the name is
};

// Whether a link in the last step of a name is followed. Windows counts every reparse point
// (a symbolic link, a junction) as a link.
enum class Links { Follow, Refuse };

// What a name stands for.
enum class Kind { Missing, Regular, Link, Folder, Other, Unknown };

// An open file, closed when it goes.
class File {
public:
    File() = default;
    File(File &&other) noexcept;
    File &operator=(File &&other) noexcept;
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    ~File();

    bool isOpen() const { return m_handle != -1; }
    // A regular file on a disk, as against a FIFO, a device or a folder; taken from the open
    // file itself, so that it cannot be swapped after the check.
    bool regular() const { return m_regular; }
    // Its size now; -1 where it has none.
    qint64 size() const;

    // Up to `size` bytes from `offset`; the count read (0 at the end), -1 on failure.
    qint64 readAt(qint64 offset, char *data, qint64 size, QString *error);
    // All of `data`, however much the system takes at a time: at the file's end in
    // Mode::Append, else where the last write ended. False when any of it was not taken.
    bool write(const QByteArray &data, QString *error);
    // Overwrites the file from its start with `data` alone, and flushes it to the disk.
    bool overwrite(const QByteArray &data, QString *error);
    bool truncate(qint64 size, QString *error);
    // Flushes what was written to the disk.
    bool flush(QString *error);
    // Gives the file the permissions of the regular file `name`, which it is to replace.
    bool copyPermissions(const QString &name, QString *error);
    bool close(QString *error);

private:
    friend File open(const QString &, Mode, Links, QString *, bool *, bool);
    qintptr m_handle = -1; // a descriptor, or a Windows handle
    bool m_regular = false;
    bool m_append = false;
};

// Opens `name`; a closed File with the reason otherwise. `missing` tells a name that is not
// there (nor its folder) from other failures. A file made is its owner's alone with
// `ownerOnly`, where the system has such permissions.
File open(const QString &name, Mode mode, Links links, QString *error, bool *missing = nullptr,
          bool ownerOnly = false);

// What `name` stands for; Unknown with the reason when the system would not say.
Kind kindOf(const QString &name, Links links, QString *error = nullptr);

// Puts the file `from` in the place of `to` in one step, written through to the disk.
// With `replace` what stands at `to` is replaced; without, it fails with "File exists" where
// anything is there, even when another program makes the name at the same moment. `from` is
// gone once it succeeded.
bool move(const QString &from, const QString &to, bool replace, QString *error);

bool remove(const QString &name);

// Makes the names made or moved in `folder` reach the disk, where the system keeps them
// apart from the files.
bool syncFolder(const QString &folder, QString *error);

// The lock of the records in a folder, held until it goes: shared to read, exclusive to
// change them. Every program that keeps the records takes it the same way. `anchor` is a
// file in the folder that is never replaced nor removed: Linux locks the folder itself, and
// Windows, which locks no folder, a byte of the anchor far beyond its end (so that reads and
// writes of it go on), made where it is missing. Where it cannot be made (a read-only
// medium) a shared lock is had without it: nobody can change the records there either.
class FolderLock {
public:
    FolderLock() = default;
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    ~FolderLock();
    bool lock(const QString &dir, const QString &anchor, bool exclusive, QString *error);

private:
    qintptr m_handle = -1;
};

} // namespace FileSystem
