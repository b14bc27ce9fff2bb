/*
 * Runs one pty pair as a paced serial line between the unit and a client. open() creates the pair
 * and keeps the master plus one slave descriptor. readAvailable() drains the master into m_rx with
 * arrival stamps, and deliverDue() hands those bytes on once their time has come. send() queues
 * outgoing bytes in m_tx for flushDue(), which writes them to the master either directly or
 * through the adapter model's m_wire and m_out queues. Both directions are added to the wire
 * record before they take effect. nextEvent() tells the caller's loop when to wake, and closeAll()
 * empties every queue so a reopened line starts clean.
 */
#include "serialline.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace sim {

// Closing here means a destroyed line drops the client's side just as hangUp() does.
SerialLine::~SerialLine() { closeAll(); }

std::string SerialLine::open()
{
    // The old pty goes first, and the new descriptors are stored only at the end, so a failure
    // below leaves the line closed rather than half open.
    closeAll();
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        return std::string("posix_openpt: ") + std::strerror(errno);
    const char *name = nullptr;
    if (grantpt(master) != 0 || unlockpt(master) != 0 || (name = ptsname(master)) == nullptr) {
        // The error text is taken before close(), which may change errno.
        std::string why = std::strerror(errno);
        ::close(master);
        return "cannot set up the pty: " + why;
    }
    // ptsname() fills a buffer shared by the process, so the name is copied before anything else
    // can overwrite it.
    std::string path = name;
    // Holding this slave descriptor keeps reads on the master from failing while the client has
    // its side closed; it is never read from.
    int slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        std::string why = std::strerror(errno);
        ::close(master);
        return "cannot open " + path + ": " + why;
    }
    termios tio{};
    tcgetattr(slave, &tio);
    // Raw mode turns off echo and line editing on the slave, so every byte passes through
    // unchanged.
    cfmakeraw(&tio);
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    tcsetattr(slave, TCSANOW, &tio);
    // A non-blocking master lets readAvailable() stop at EAGAIN and lets a short write return
    // instead of stalling the loop.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);

    m_master = master;
    m_ownSlave = slave;
    m_slavePath = path;
    return {};
}

void SerialLine::hangUp() { closeAll(); }

void SerialLine::closeAll()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_ownSlave >= 0)
        ::close(m_ownSlave);
    m_master = -1;
    m_ownSlave = -1;
    m_rx.clear();
    m_tx.clear();
    m_writeBlocked = false;
    m_recordedAhead = 0;
    m_adapter.clear();
    m_wire.clear();
    m_out.clear();
    m_outDue.clear();
}

// Every byte shares `ready` as its earliest send time. Only the first byte of a run carries the
// gap; the rest follow it back to back. Bytes sent while the line is closed are dropped.
void SerialLine::send(std::span<const std::uint8_t> bytes, Nanos ready, Nanos gap)
{
    if (!isOpen())
        return;
    for (std::uint8_t b : bytes) {
        m_tx.push_back({b, ready, gap});
        gap = 0;
    }
}

int SerialLine::readAvailable(Nanos now)
{
    int total = 0;
    std::uint8_t buffer[4096];
    while (isOpen()) {
        ssize_t n = ::read(m_master, buffer, sizeof buffer);
        // An interrupted read is retried; 0 or EAGAIN ends the loop.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // EAGAIN: all taken
        // Stamps continue from the last queued byte, or from the last delivered one when the queue
        // is empty, so consecutive reads keep the line pace. For example, with byte time T, now =
        // 5000, nothing queued and m_lastArrival = 0, three bytes get 5000+T, 5000+2T and 5000+3T.
        // With pacing off, T is 0 and all three get 5000.
        Nanos last = m_rx.empty() ? m_lastArrival : m_rx.back().time;
        // With an adapter profile, the run starts from the time frameAfter(now) returns instead of
        // from now.
        const Nanos start = m_adapter.profile().present() ? m_adapter.frameAfter(now) : now;
        for (ssize_t i = 0; i < n; ++i) {
            last = std::max(start, last) + byteTime();
            m_rx.push_back({buffer[i], last});
        }
        total += int(n);
    }
    return total;
}

int SerialLine::deliverDue(Nanos now, const std::function<void(std::uint8_t, Nanos)> &onByte)
{
    std::vector<Pending> due;
    // m_rx is in stamp order, so popping from the front until a later stamp appears leaves only
    // future bytes.
    while (!m_rx.empty() && m_rx.front().time <= now) {
        due.push_back(m_rx.front());
        m_rx.pop_front();
    }
    if (due.empty())
        return 0;
    // Recorded before the unit acts on them: whatever it answers is written after them.
    std::vector<std::uint8_t> bytes;
    for (const Pending &p : due)
        bytes.push_back(p.byte);
    m_record.add(WireRecord::Direction::Rx, bytes, due.front().time, due.back().time);
    m_received += due.size();
    // readAvailable() continues its stamps from here once m_rx has emptied.
    m_lastArrival = due.back().time;
    for (const Pending &p : due) {
        // onByte may hang the line up. The remaining due bytes are then not handed on, but they
        // are still counted in m_received and in the return value.
        if (!isOpen())
            break;
        onByte(p.byte, p.time);
    }
    return int(due.size());
}

// A byte goes out one byte time after the later of its own earliest time and the previous byte's
// deadline. With a gap, it also waits that gap after max(previous, m_lastWrite). For example, with
// byte time T, p.time = 500, previous = 1000, m_lastWrite = 1100 and gap = 200, the result is
// max(500, 1300) + T = 1300 + T. Without the gap it would be 1000 + T.
Nanos SerialLine::sendTime(const Pending &p, Nanos previous) const
{
    if (p.gap > 0)
        return std::max(p.time, std::max(previous, m_lastWrite) + p.gap) + byteTime();
    return std::max(p.time, previous) + byteTime();
}

int SerialLine::flushDue(Nanos now)
{
    if (!isOpen())
        return 0;
    return m_adapter.profile().present() ? flushThroughAdapter(now) : flushDirect(now);
}

int SerialLine::flushThroughAdapter(Nanos now)
{
    // Onto the line at its pace, into the adapter's packets...
    Nanos previous = m_lastSent;
    // Bytes leave m_tx at line pace whether or not the master can take them, because they go into
    // m_wire rather than to the master.
    while (!m_tx.empty()) {
        const Nanos at = sendTime(m_tx.front(), previous);
        if (at > now)
            break;
        m_wire.push_back(m_tx.front().byte);
        m_adapter.add(at);
        m_tx.pop_front();
        previous = at;
        m_lastSent = at;
        m_lastWrite = at; // a gap is silence on the line itself
    }
    // ...and to the client as whole packets.
    m_adapter.take(now, [this](std::size_t count, Nanos due) {
        for (; count > 0; --count) {
            m_out.push_back(m_wire.front());
            m_outDue.push_back(due);
            m_wire.pop_front();
        }
    });
    if (m_out.empty())
        return 0;
    // Only what the master took leaves m_out. The rest is retried on the next call, and its record
    // entry has already been made.
    const std::size_t n = writeRecorded(m_out, m_outDue);
    m_out.erase(m_out.begin(), m_out.begin() + std::ptrdiff_t(n));
    m_outDue.erase(m_outDue.begin(), m_outDue.begin() + std::ptrdiff_t(n));
    return int(n);
}

// m_recordedAhead counts leading bytes already recorded before an earlier short write, so only the
// new tail is recorded. For example, 10 bytes are recorded and the write takes 6, leaving
// m_recordedAhead at 4. The next call then has those 4 plus 3 new bytes, records only the 3 from
// due[4], and a full write brings m_recordedAhead back to 0. Each call must therefore start with
// the bytes the previous write left over.
std::size_t SerialLine::writeRecorded(const std::vector<std::uint8_t> &bytes,
                                      const std::vector<Nanos> &due)
{
    // Recorded before the write: once the client can read a byte, the record has it.
    if (bytes.size() > m_recordedAhead) {
        m_record.add(WireRecord::Direction::Tx,
                     std::span(bytes.data() + m_recordedAhead, bytes.size() - m_recordedAhead),
                     due[m_recordedAhead], due.back());
        m_recordedAhead = bytes.size();
    }
    ssize_t n;
    do {
        n = ::write(m_master, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    // Any write short of the whole vector, an error included, marks the line blocked. nextEvent()
    // then stops asking for an immediate flush, and the caller polls the master for writability.
    m_writeBlocked = n < ssize_t(bytes.size());
    if (n <= 0)
        return 0;
    m_recordedAhead -= std::size_t(n);
    m_sent += std::uint64_t(n);
    return std::size_t(n);
}

int SerialLine::flushDirect(Nanos now)
{
    if (m_tx.empty())
        return 0;
    // The batch holds consecutive due bytes from the front of m_tx; m_tx itself is trimmed only by
    // what the master accepts.
    std::vector<std::uint8_t> batch;
    std::vector<Nanos> times;
    Nanos previous = m_lastSent;
    for (const Pending &p : m_tx) {
        if (p.gap > 0 && !batch.empty())
            break; // its gap counts from the real write of the bytes before it
        Nanos at = sendTime(p, previous);
        if (at > now)
            break;
        batch.push_back(p.byte);
        times.push_back(at);
        previous = at;
    }
    if (batch.empty())
        return 0;
    const std::size_t n = writeRecorded(batch, times);
    if (n == 0)
        return 0;
    m_tx.erase(m_tx.begin(), m_tx.begin() + std::ptrdiff_t(n));
    // m_lastSent keeps the deadline, while m_lastWrite keeps the real clock time that a later
    // gapped byte measures its silence from.
    m_lastSent = times[n - 1];
    m_lastWrite = monotonicNow();
    return int(n);
}

std::optional<Nanos> SerialLine::nextEvent() const
{
    // Result: the earliest of the next arrival, the next send deadline, the adapter's next
    // delivery, or 0 (meaning at once) when m_out waits on a writable master; nullopt when nothing
    // is pending.
    std::optional<Nanos> next;
    if (!m_rx.empty())
        next = m_rx.front().time;
    auto earliest = [&next](Nanos at) { next = next ? std::min(*next, at) : at; };
    if (m_adapter.profile().present()) {
        // In adapter mode m_tx feeds m_wire rather than the master, so its deadline counts even
        // while writes are blocked.
        if (!m_tx.empty())
            earliest(sendTime(m_tx.front(), m_lastSent));
        if (const std::optional<Nanos> at = m_adapter.delivery())
            earliest(*at);
        if (!m_out.empty() && !m_writeBlocked)
            earliest(0);
        return next;
    }
    // Without an adapter, a blocked master means waiting for writability rather than for a
    // deadline.
    if (!m_tx.empty() && !m_writeBlocked)
        earliest(sendTime(m_tx.front(), m_lastSent));
    return next;
}

} // namespace sim
