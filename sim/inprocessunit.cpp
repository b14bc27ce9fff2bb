/*
 * Runs a simulated unit and the serial line to it on a virtual clock counted in nanoseconds. Bytes
 * the line's user sends are queued with their arrival times, and step() hands each one to the unit
 * once it is due. The unit's replies come back through send() and cross the line at least one
 * character time apart, through the adapter model's packets when the profile has an adapter. They
 * land in an input queue, and whatever comes beyond its bound waits behind it. Time moves only in
 * runUntil(), which the user's waits and clock pauses call with the shared state under m_mutex. A
 * lost end is marked failed at once, and its close and loss handler are queued to the event loop
 * of the thread that owns m_context.
 */
#include "sim/inprocessunit.h"

#include "serial/comnames.h"
#include "sim/control.h"
#include "sim/storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>
#include <vector>

namespace {

using sim::Nanos;
constexpr Nanos Ms = sim::Millisecond;

// What the serial port says of a device that is not there.

sim::AdapterProfile profileNamed(const QString &name)
{
    // An unknown name ends the program here, so no member built from the profile ever sees one.
    const std::optional<sim::AdapterProfile> profile =
        sim::AdapterProfile::named(name.toStdString());
    if (!profile)
        qFatal("InProcessUnit: the adapter is one of %s, not %s", sim::AdapterProfile::names(),
               qPrintable(name));
    return *profile;
}

// The adapter as the serial layer would learn it from the system's tree that the pty
// simulator describes for the profile.
Adapter serialAdapter(const sim::AdapterProfile &profile)
{
    return Adapter::fromDriver(QString::fromStdString(profile.driver),
                               profile.latencyTimerMs > 0 ? profile.latencyTimerMs : -1);
}

} // namespace

// m_usb and m_adapter are built from m_profile, which works because m_profile is declared, and so
// initialised, before them. m_unit gets this object as its end of the line.
InProcessUnit::InProcessUnit(const QString &adapter)
    : m_profile(profileNamed(adapter)), m_usb(m_profile, 0), m_adapter(serialAdapter(m_profile)),
      m_unit(*this, sim::factoryBlock(), 0)
{
    // The recordings folder is made inside the temporary work folder before the unit is told of
    // it, and its path is passed in the file system's encoding.
    QDir(m_work.path()).mkpath(QStringLiteral("recordings"));
    m_unit.setRecordingsDir(QFile::encodeName(recordingsDir()).toStdString());
}

InProcessUnit::~InProcessUnit() = default;

void InProcessUnit::setComIndex(int index)
{
    // Set under the lock because opens and control answers read m_index from other threads.
    Q_ASSERT(index >= 0 && index < ComNames::Count);
    std::lock_guard lock(m_mutex);
    m_index = index;
}

// ---- control --------------------------------------------------------------------------------

QString InProcessUnit::command(const QString &line)
{
    // answer() expects the lock to be held already. clearRecord() and setBlock() come through
    // here, so they too take it just once.
    std::lock_guard lock(m_mutex);
    return answer(line);
}

QString InProcessUnit::answer(const QString &line)
{
    const std::vector<std::string> words = sim::controlWords(line.toStdString());
    if (words.empty())
        return QStringLiteral("error no answer"); // the simulator says nothing to a blank line
    // The unit's own verbs are tried first. hangup, reopen, clear record and stats are only
    // reached when it gives no answer.
    if (const std::optional<std::string> said = sim::unitControl(m_unit, words))
        return QString::fromStdString(*said);
    const std::string &verb = words[0];
    const std::size_t args = words.size() - 1;
    if (verb == "hangup" && args == 0) {
        dropEnd();
        m_unit.abandon();
        m_unit.dropHeld();
        return QStringLiteral("ok");
    }
    // Takes the end down and brings it up in one call: a line open now is lost, and a new open
    // under the returned path can then succeed.
    if (verb == "reopen" && args == 0) {
        m_unit.abandon();
        m_unit.dropHeld();
        dropEnd();
        m_endUp = true;
        return QStringLiteral("ok ") + devicePath(m_index);
    }
    if (verb == "clear" && args == 1 && words[1] == "record") {
        // Only the byte records are cleared; the totals that stats reports keep counting.
        m_received.clear();
        m_sent.clear();
        return QStringLiteral("ok");
    }
    if (verb == "stats" && args == 0)
        return stats();
    return QString::fromStdString(sim::unknownCommand(words));
}

QString InProcessUnit::stats() const
{
    // The queued count is every byte the unit has sent that has not yet reached the line's input.
    return QString::fromStdString(
        sim::statsAnswer(m_unit, m_receivedTotal, m_sentTotal, m_fromUnit.size() + m_wire.size()));
}

// Copies that share nothing with the record, which the line's thread goes on writing.
QByteArray InProcessUnit::received() const
{
    std::lock_guard lock(m_mutex);
    return QByteArray(m_received.constData(), m_received.size());
}

QByteArray InProcessUnit::sent() const
{
    std::lock_guard lock(m_mutex);
    return QByteArray(m_sent.constData(), m_sent.size());
}

qint64 InProcessUnit::receivedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_received.size();
}

void InProcessUnit::clearRecord() { command(QStringLiteral("clear record")); }

void InProcessUnit::settle()
{
    std::lock_guard lock(m_mutex);
    // Runs one scheduled event at a time and checks the queues again after each. It ends once
    // nothing is on its way, or when nothing more is scheduled.
    while (!m_toUnit.empty() || !m_fromUnit.empty() || !m_wire.empty()) {
        const std::optional<Nanos> next = nextEvent();
        if (!next)
            break;
        runUntil(*next, false);
    }
}

QByteArray InProcessUnit::block() const
{
    std::lock_guard lock(m_mutex);
    const sim::Block &block = m_unit.block();
    return QByteArray(reinterpret_cast<const char *>(block.data()), int(block.size()));
}

void InProcessUnit::setBlock(const QByteArray &b)
{
    command(QStringLiteral("set block ") + QString::fromLatin1(b.toHex()));
}

QString InProcessUnit::recordingsDir() const
{
    return m_work.path() + QStringLiteral("/recordings");
}

// ---- the line's user's side -----------------------------------------------------------------

bool InProcessUnit::open(int index)
{
    // An index outside the table still closes any open line, and records NoIndex as the reason
    // with no device named.
    if (index < 0 || index >= ComNames::Count) {
        std::lock_guard lock(m_mutex);
        closeLine();
        m_failed = false;
        m_failedDevice.clear();
        m_openReason = {OpenFailure::NoIndex};
        return false;
    }
    return openDevice(devicePath(index));
}

bool InProcessUnit::openDevice(const QString &path)
{
    std::lock_guard lock(m_mutex);
    // Every open first closes, which bumps the generation, so a loss queued for the previous line
    // is ignored.
    closeLine();
    m_failed = false;
    m_openReason = {};
    m_failedDevice.clear();
    // Only the resolved device of the current index opens, and only while the unit's end is up.
    // With the end hung up, even the right path fails as NoDevice.
    if (path != devicePath(m_index) || !m_endUp) {
        m_openReason = {OpenFailure::NoDevice};
        m_failedDevice = path;
        return false;
    }
    m_open = true;
    // Quiet time is counted from the open, so a settle() right after an open measures its silence
    // from here.
    m_quiet = m_now;
    return true;
}

void InProcessUnit::close()
{
    std::lock_guard lock(m_mutex);
    closeLine();
}

void InProcessUnit::closeLine()
{
    // Bumping the generation is what makes a loss callback already queued for this line do
    // nothing.
    m_open = false;
    ++m_generation;
}

bool InProcessUnit::canOpen(int index) const
{
    std::lock_guard lock(m_mutex);
    // An open line holds the device exclusively, against itself too.
    return index == m_index && m_endUp && !m_open;
}

Line::OpenReason InProcessUnit::lastOpenReason() const
{
    std::lock_guard lock(m_mutex);
    return m_openReason;
}

QString InProcessUnit::lastOpenDevice() const
{
    std::lock_guard lock(m_mutex);
    return m_failedDevice;
}

bool InProcessUnit::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

bool InProcessUnit::hasFailed() const
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

void InProcessUnit::setLossHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_lossHandler = std::move(handler);
}

// The device a list index names, as the serial port would report it: a link's target rather
// than the link.
QString InProcessUnit::devicePath(int index) const
{
    const QString path = ComNames::devicePath(index);
    const QFileInfo info(path);
    return info.isSymLink() ? info.symLinkTarget() : path;
}

void InProcessUnit::noteLoss()
{
    // Only a line that is open and not yet failed can be lost, so a second hang-up, or one while
    // the line is closed, changes nothing.
    if (!transferable())
        return;
    // Failure is set at once, under the caller's lock, so transfers fail before the queued close
    // runs.
    m_failed = true;
    const int generation = m_generation;
    QMetaObject::invokeMethod(
        &m_context,
        [this, generation] {
            // The handler is copied under the lock and called after the lock is released. It can
            // therefore call back into the line, for example to open it again, without locking the
            // non-recursive m_mutex a second time.
            std::function<void()> handler;
            {
                std::lock_guard lock(m_mutex);
                if (generation != m_generation || !m_open)
                    return; // closed or opened again meanwhile: that line was not lost
                closeLine();
                handler = m_lossHandler;
            }
            if (handler)
                handler();
        },
        Qt::QueuedConnection);
}

bool InProcessUnit::sendBytes(const std::uint8_t *source, int count)
{
    std::lock_guard lock(m_mutex);
    if (!transferable())
        return false;
    // Onto the line at its pace, behind what is still on its way; behind an adapter from the
    // next USB frame on.
    const Nanos start = m_profile.present() ? m_usb.frameAfter(m_now) : m_now;
    // Bytes queue behind the last one still on its way, or else behind the last one that arrived.
    // For example, with nothing queued and start after the last arrival, the first byte arrives at
    // start plus one character time and each next byte one character time later.
    Nanos last = m_toUnit.empty() ? m_lastArrival : m_toUnit.back().time;
    for (int i = 0; i < count; ++i) {
        last = std::max(start, last) + sim::CharacterTime;
        m_toUnit.push_back({source[i], last});
    }
    return true;
}

int InProcessUnit::receiveBytes(std::uint8_t *destination, int count)
{
    std::lock_guard lock(m_mutex);
    if (!transferable() || count <= 0)
        return 0;
    // The deadline is in virtual time from now, taken from the serial channel's bound for this
    // many bytes.
    const Nanos deadline = m_now + Line::receiveBoundMs(count) * Ms;
    int got = 0;
    for (;;) {
        const int n = take(destination + got, count - got);
        if (n > 0)
            m_quiet = m_now;
        got += n;
        if (got >= count || m_failed || m_now >= deadline)
            break;
        // Waits only for the time that is left and stops at the first new byte; a failure ends the
        // read with what has been got so far.
        if (!waitForInput(deadline - m_now))
            break;
    }
    if (got < count)
        m_quiet = m_now; // what did not come may still be on its way
    return got;
}

// Discards input until quietMs passes with nothing new, counted from the last byte seen. For
// example, with quietMs 20 and the last byte 5 ms ago, it waits 15 ms more. SettleBoundMs caps the
// whole call, and the result tells whether anything was discarded.
bool InProcessUnit::settle(int quietMs)
{
    std::lock_guard lock(m_mutex);
    if (!transferable())
        return false;
    const Nanos start = m_now;
    bool dropped = false;
    for (;;) {
        if (drop()) {
            m_quiet = m_now;
            dropped = true;
        }
        const Nanos left = quietMs * Ms - (m_now - m_quiet);
        if (left <= 0 || m_now - start >= SettleBoundMs * Ms || m_failed)
            return dropped;
        if (!waitForInput(left))
            return dropped;
    }
}

bool InProcessUnit::moreFollows(int quietMs)
{
    std::lock_guard lock(m_mutex);
    if (!transferable())
        return false;
    // Input already waiting answers at once; otherwise the call waits up to quietMs.
    if (m_input.empty() && !waitForInput(quietMs * Ms))
        return false;
    // waitForInput() also returns true when the time ran out with the line still up, so the queue
    // has to be checked again.
    if (m_input.empty())
        return false;
    m_quiet = m_now;
    return true;
}

bool InProcessUnit::lineUp()
{
    std::lock_guard lock(m_mutex);
    return transferable();
}

bool InProcessUnit::waitForInput(Nanos ns)
{
    runUntil(m_now + ns, true);
    return !m_failed;
}

// Each byte taken lets one byte from m_beyond move up, so m_input stays at its bound while any
// overflow remains and the bytes keep their order of arrival.
int InProcessUnit::take(std::uint8_t *destination, int count)
{
    int n = 0;
    while (n < count && !m_input.empty()) {
        destination[n++] = m_input.front();
        m_input.pop_front();
        if (!m_beyond.empty()) {
            m_input.push_back(m_beyond.front());
            m_beyond.pop_front();
        }
    }
    return n;
}

bool InProcessUnit::drop()
{
    // m_beyond holds bytes only while m_input is full, so m_input alone tells whether anything was
    // dropped.
    const bool any = !m_input.empty();
    m_input.clear();
    m_beyond.clear();
    return any;
}

// ---- the clock ------------------------------------------------------------------------------

qint64 InProcessUnit::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now / Ms;
}

void InProcessUnit::sleep(int ms) const
{
    std::lock_guard lock(m_mutex);
    // The pause is the unit's time passing: the one change a const clock makes.
    auto *self = const_cast<InProcessUnit *>(this);
    // Runs every event up to the end of the pause without stopping for input, so the pause always
    // lasts its full length.
    self->runUntil(m_now + ms * Ms, false);
}

// ---- the line and the unit's end ------------------------------------------------------------

void InProcessUnit::send(std::span<const std::uint8_t> bytes, Nanos ready, Nanos gap)
{
    // While the end is down, whatever the unit sends is lost.
    if (!m_endUp)
        return;
    for (std::uint8_t byte : bytes) {
        m_fromUnit.push_back({byte, ready, gap});
        // The gap is owed once, before the first byte of this batch; the rest follow it directly.
        gap = 0;
    }
}

// The unit hanging up goes the same way as the "hangup" control word, but without that word's
// abandon and held-data steps.
void InProcessUnit::hangUp() { dropEnd(); }

void InProcessUnit::dropEnd()
{
    // Everything in flight either way is discarded, but the received and sent records are kept.
    m_endUp = false;
    m_toUnit.clear();
    m_fromUnit.clear();
    m_wire.clear();
    m_usb.clear();
    m_input.clear();
    m_beyond.clear();
    noteLoss();
}

Nanos InProcessUnit::crossing(const Pending &p) const
{
    // A byte owed a gap waits for that much silence after the byte before it.
    return std::max(p.time, m_lastSent + p.gap) + sim::CharacterTime;
}

bool InProcessUnit::lineQuiet() const
{
    return m_toUnit.empty() && m_fromUnit.empty() && m_usb.buffered() == 0;
}

std::optional<Nanos> InProcessUnit::nextEvent() const
{
    std::optional<Nanos> next;
    // Keeps the earliest of the candidate times. With no candidates, nothing is scheduled and
    // runUntil() moves straight to its end.
    auto earliest = [&next](Nanos at) { next = next ? std::min(*next, at) : at; };
    if (!m_toUnit.empty())
        earliest(m_toUnit.front().time);
    if (!m_fromUnit.empty())
        earliest(crossing(m_fromUnit.front()));
    if (const std::optional<Nanos> at = m_usb.delivery())
        earliest(*at);
    // A unit mid-exchange on a quiet line is owed an event at StallTime after the last byte in
    // either direction, and step() turns that event into abandon().
    if (m_unit.inExchange() && lineQuiet())
        earliest(std::max(m_lastArrival, m_lastSent) + sim::Unit::StallTime);
    return next;
}

bool InProcessUnit::runUntil(Nanos until, bool forInput)
{
    bool readable = false;
    for (;;) {
        const std::optional<Nanos> next = nextEvent();
        if (!next || *next > until)
            break;
        // The clock never moves back when an event is already overdue.
        m_now = std::max(m_now, *next);
        readable = step() || readable;
        // A waiting receive returns at the moment bytes become readable, not at its deadline.
        if (forInput && (readable || m_failed))
            return readable;
    }
    // Once the events run out, the clock still moves to until, so a wait that times out uses up
    // its whole time.
    m_now = std::max(m_now, until);
    return readable;
}

bool InProcessUnit::step()
{
    // What has reached the unit is recorded before it acts on it: its answer comes after.
    std::vector<Pending> due;
    while (!m_toUnit.empty() && m_toUnit.front().time <= m_now) {
        due.push_back(m_toUnit.front());
        m_toUnit.pop_front();
    }
    for (const Pending &p : due)
        m_received.append(char(p.byte));
    m_receivedTotal += due.size();
    if (!due.empty())
        m_lastArrival = due.back().time;
    for (const Pending &p : due) {
        // The unit may hang up while taking a byte, which clears m_toUnit. The rest of this batch
        // is then recorded but not handed to the unit.
        if (!m_endUp)
            break;
        m_unit.receive(p.byte, p.time);
    }

    // This is the same test as the stall event in nextEvent(), so the event scheduled there is
    // acted on here.
    if (m_unit.inExchange() && lineQuiet() &&
        m_now >= std::max(m_lastArrival, m_lastSent) + sim::Unit::StallTime)
        m_unit.abandon();

    bool readable = false;
    // Bytes cross one at a time: each crossing uses the m_lastSent set by the byte before, so they
    // are at least one character time apart.
    while (!m_fromUnit.empty()) {
        const Nanos at = crossing(m_fromUnit.front());
        if (at > m_now)
            break;
        const std::uint8_t byte = m_fromUnit.front().byte;
        m_fromUnit.pop_front();
        m_lastSent = at;
        if (m_profile.present()) {
            m_wire.push_back(byte);
            m_usb.add(at);
        } else {
            readable = deliver(byte) || readable;
        }
    }
    // The adapter model gives how many bytes it releases by now, and that many leave m_wire in
    // order.
    for (std::size_t n = m_usb.take(m_now); n > 0; --n) {
        readable = deliver(m_wire.front()) || readable;
        m_wire.pop_front();
    }
    return readable;
}

// Every byte counts in the sent record, but only one that lands in m_input is readable now. A byte
// beyond the bound waits in m_beyond, and order is kept because m_input takes nothing new while
// m_beyond holds anything.
bool InProcessUnit::deliver(std::uint8_t byte)
{
    m_sent.append(char(byte));
    ++m_sentTotal;
    if (m_beyond.empty() && m_input.size() < std::size_t(InputBound)) {
        m_input.push_back(byte);
        return true;
    }
    m_beyond.push_back(byte);
    return false;
}
