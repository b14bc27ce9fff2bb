#pragma once

#include "cli/outputstream.h"

#include <QString>
#include <memory>

// One run's lines: results to its results stream (standard output), progress and errors to its
// notes stream (standard error). Whole lines are written under one lock, so the lines of
// parallel ports never mix; with several ports each line starts with the port's name as given.
// Copies, and the prefixed outputs made from them, share the streams and what the run's output
// has come to.
class Output {
public:
    // The streams outlive every output made from them.
    Output(OutputStream &results, OutputStream &notes);

    // The same streams, every line after `prefix`.
    Output prefixed(const QString &prefix) const;

    // False once the results stream has failed; the first failure is said on the notes stream.
    bool result(const QString &line) const;
    void note(const QString &line) const;
    // A line that the next progress() or note() overwrites when the notes stream is a terminal.
    void progress(const QString &line) const;
    void endProgress() const;
    // Text as it stands, no prefix and no line end added: the usage and --help texts.
    void print(const QString &text) const;
    void printNote(const QString &text) const;

    bool notesAreTerminal() const;

    // Says why on the notes stream, after the tool's name, and gives the status of bad input:
    // for what the tool refuses before anything is sent.
    int refuse(const QString &why) const;

    // At the end: flushes and closes the results stream; false (after saying why) when any
    // result did not reach it.
    bool closeResults() const;

private:
    struct Streams;
    Output(std::shared_ptr<Streams> streams, QString prefix);

    std::shared_ptr<Streams> m_streams;
    QString m_prefix;
};
