#include "cli/output.h"

#include "records/status.h"

#include <cerrno>
#include <mutex>

struct Output::Streams {
    Streams(OutputStream &results, OutputStream &notes) : results(results), notes(notes) {}

    // Under the lock.
    void resultFailed(int code)
    {
        if (!resultError)
            resultError = code ? code : EIO;
        if (resultErrorSaid)
            return;
        resultErrorSaid = true;
        notes.write(QStringLiteral("tarvik2-cli: cannot write standard output: %1\n")
                        .arg(qt_error_string(resultError))
                        .toUtf8());
    }
    void closeProgress()
    {
        if (progressShown) {
            notes.write("\n");
            progressShown = false;
        }
    }

    OutputStream &results;
    OutputStream &notes;
    std::mutex mutex;           // guards what follows, and every write to the streams
    bool progressShown = false; // a progress line stands unterminated on the terminal
    int resultError = 0;        // why the results stream failed, once it has
    bool resultErrorSaid = false;
};

Output::Output(OutputStream &results, OutputStream &notes)
    : m_streams(std::make_shared<Streams>(results, notes))
{
}

Output::Output(std::shared_ptr<Streams> streams, QString prefix)
    : m_streams(std::move(streams)), m_prefix(std::move(prefix))
{
}

Output Output::prefixed(const QString &prefix) const { return Output(m_streams, prefix); }

bool Output::notesAreTerminal() const { return m_streams->notes.isTerminal(); }

bool Output::result(const QString &line) const
{
    Streams &s = *m_streams;
    const std::lock_guard guard(s.mutex);
    if (s.resultError)
        return false;
    if (const int error = s.results.write((m_prefix + line + QLatin1Char('\n')).toUtf8())) {
        s.resultFailed(error);
        return false;
    }
    return true;
}

void Output::print(const QString &text) const
{
    Streams &s = *m_streams;
    const std::lock_guard guard(s.mutex);
    if (s.resultError)
        return;
    if (const int error = s.results.write(text.toUtf8()))
        s.resultFailed(error);
}

void Output::printNote(const QString &text) const
{
    Streams &s = *m_streams;
    const std::lock_guard guard(s.mutex);
    s.closeProgress();
    s.notes.write(text.toUtf8());
}

bool Output::closeResults() const
{
    Streams &s = *m_streams;
    const std::lock_guard guard(s.mutex);
    if (const int error = s.results.close())
        s.resultFailed(error);
    return s.resultError == 0;
}

void Output::note(const QString &line) const
{
    Streams &s = *m_streams;
    const std::lock_guard guard(s.mutex);
    s.closeProgress();
    s.notes.write((m_prefix + line + QLatin1Char('\n')).toUtf8());
}

void Output::progress(const QString &line) const
{
    Streams &s = *m_streams;
    const std::lock_guard guard(s.mutex);
    if (!s.notes.isTerminal()) {
        s.notes.write((m_prefix + line + QLatin1Char('\n')).toUtf8());
        return;
    }
    s.notes.write((QStringLiteral("\r\x1b[K") + m_prefix + line).toUtf8());
    s.progressShown = true;
}

void Output::endProgress() const
{
    Streams &s = *m_streams;
    const std::lock_guard guard(s.mutex);
    s.closeProgress();
}

int Output::refuse(const QString &why) const
{
    note(QStringLiteral("tarvik2-cli: ") + why);
    return Status::BadInput;
}
