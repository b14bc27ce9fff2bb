/*
 * Opens a pseudo-terminal pair, keeps one descriptor on the slave side, and lets the test drive
 * the master side: blocking writes, non-blocking offers, reads with a short wait, and a hang-up
 * that closes the master. The destructor hangs up first and then closes the kept slave descriptor.
 * AnswerOnTime moves the calling thread to a real-time scheduling class at priority 10 for as long
 * as it lives.
 */
#include "support/ptypeer.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <termios.h>
#include <unistd.h>

PtyPeer::PtyPeer()
{
    // Neither end is handed on to a process the test starts: a hang-up must close the line.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::grantpt(m_master);
    ::unlockpt(m_master);
    m_slave = QString::fromLocal8Bit(::ptsname(m_master));
    m_keep = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave's terminal settings are made raw through the kept descriptor, so no echo or line
    // editing changes the bytes that pass.
    termios raw{};
    ::tcgetattr(m_keep, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(m_keep, TCSANOW, &raw);
}

PtyPeer::~PtyPeer()
{
    hangUp();
    if (m_keep >= 0)
        ::close(m_keep);
}

void PtyPeer::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (m_master >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        // An interrupted write is tried again; any other error returns with the rest of the bytes
        // unwritten. Without O_NONBLOCK the write waits until the pty takes the bytes.
        if (n < 0 && errno != EINTR)
            return;
        if (n > 0)
            done += n;
    }
}

qint64 PtyPeer::offer(const QByteArray &bytes)
{
    if (m_master < 0)
        return 0;
    // O_NONBLOCK is set only for this call and then restored. Once the pty's buffer is full, the
    // write returns short or fails, and the loop stops there instead of waiting.
    const int flags = ::fcntl(m_master, F_GETFL);
    ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK);
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    ::fcntl(m_master, F_SETFL, flags);
    return done;
}

QByteArray PtyPeer::readAvailable(int waitMs)
{
    QByteArray got;
    pollfd p{m_master, POLLIN, 0};
    while (m_master >= 0 && ::poll(&p, 1, waitMs) > 0 && (p.revents & POLLIN)) {
        char buffer[1024];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, n);
        // After the first read the wait drops to 5 ms, so a reply that arrives in pieces is
        // gathered, but the call returns soon after the line goes quiet.
        waitMs = 5;
    }
    return got;
}

void PtyPeer::hangUp()
{
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

PtyPeer::AnswerOnTime::AnswerOnTime()
{
    sched_param param{};
    param.sched_priority = 10;
    // SCHED_RESET_ON_FORK makes child processes start in the normal class. Where the system
    // refuses the change, m_raised stays false and the destructor leaves the scheduling alone.
    m_raised = sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

PtyPeer::AnswerOnTime::~AnswerOnTime()
{
    if (!m_raised)
        return;
    sched_param param{};
    sched_setscheduler(0, SCHED_OTHER, &param);
}
