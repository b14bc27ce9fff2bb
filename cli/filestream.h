#pragma once

#include "cli/outputstream.h"

#include <cstdio>

// A standard C stream as one of the tool's streams: standard output or standard error.
class FileStream : public OutputStream {
public:
    // closedAtStart: the stream's descriptor was closed when the tool started, and holds
    // /dev/null in its place (see holdStandardStreams()): every write to it fails.
    explicit FileStream(std::FILE *stream, bool closedAtStart = false);

    int write(const QByteArray &bytes) override;
    int close() override;
    bool isTerminal() const override { return m_terminal; }

    // At the start, before anything is opened: a standard stream that is closed gets /dev/null
    // in its place, so that no file the tool opens (a serial port least of all) takes its
    // number. Returns whether standard output was closed.
    static bool holdStandardStreams();

private:
    std::FILE *m_stream;
    bool m_closedAtStart;
    bool m_terminal;
};
