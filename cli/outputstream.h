#pragma once

#include <QByteArray>

// Where one of the tool's two streams goes: standard output or standard error for the tool
// itself, a buffer for a run inside another program. Output writes whole lines to it under its
// own lock, so a stream is never written from two threads at once.
class OutputStream {
public:
    virtual ~OutputStream() = default;
    // Writes all of bytes and flushes them: 0 when the stream took them all, otherwise the
    // system's error number for why not.
    virtual int write(const QByteArray &bytes) = 0;
    // The end of the run: flushes and lets go of the stream; 0, or why what was written did
    // not all arrive.
    virtual int close() = 0;
    // Whether a person reads it on a terminal (progress lines are then drawn over).
    virtual bool isTerminal() const = 0;
};
