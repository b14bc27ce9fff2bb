#pragma once

#include "cli/outputstream.h"

#include <cstdio>

// A standard C stream as one of the tool's streams: standard output or standard error.
class FileStream : public OutputStream {
public:
    // closedAtStart: the stream's descriptor was closed when the tool started, and holds
    // /dev/null in its place (see Platform::prepareProcess()): every write to it fails.
    explicit FileStream(std::FILE *stream, bool closedAtStart = false);

    int write(const QByteArray &bytes) override;
    int close() override;
    bool isTerminal() const override { return m_terminal; }

private:
    std::FILE *m_stream;
    bool m_closedAtStart;
    bool m_terminal;
};
