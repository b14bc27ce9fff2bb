#include "service/measurementlog.h"

#include "device/clock.h"
#include "device/unitlink.h"
#include "serial/knownadapter.h"
#include "serial/line.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// How long a pause runs before a stop is looked for again.
constexpr int SliceMs = 50;
// How often the system's account is looked at for a lost line's adapter.
constexpr int LookMs = 200;

} // namespace

MeasurementLog::MeasurementLog(UnitLink &link, const Clock &clock, View view)
    : m_link(link), m_clock(clock), m_view(std::move(view))
{
}

bool MeasurementLog::stopped() const { return m_view.stopRequested && m_view.stopRequested(); }

bool MeasurementLog::pauseUntil(qint64 until) const
{
    while (!stopped()) {
        const qint64 left = until - m_clock.now();
        if (left <= 0)
            return true;
        m_clock.sleep(int(std::min<qint64>(left, SliceMs)));
    }
    return false;
}

bool MeasurementLog::rejoin(const KnownAdapter &adapter)
{
    Line &line = m_link.line();
    bool unansweredSaid = false;
    while (!stopped()) {
        const std::optional<QString> node = adapter.locate();
        if (node && line.openDevice(*node)) {
            // The adapter may have gone again between the look and the open, and its node
            // passed on: a node found again once it is open is the adapter's.
            if (adapter.locate() != node) {
                line.close();
                unansweredSaid = false;
            } else if (m_link.handshake().accepted) {
                return true;
            } else {
                line.close();
                if (!unansweredSaid)
                    m_view.report({.kind = Event::Kind::Unanswered});
                unansweredSaid = true;
            }
        } else {
            unansweredSaid = false;
        }
        pauseUntil(m_clock.now() + LookMs);
    }
    return false;
}

MeasurementLog::Outcome MeasurementLog::run(const Options &options)
{
    Outcome outcome;
    qint64 start = m_clock.now();
    qint64 due = 0;
    qint64 lastData = start; // the last row, or when the line came up
    QDateTime askedAt;
    while (options.count == 0 || outcome.rows < options.count) {
        if (!pauseUntil(start + due))
            break;
        due += options.intervalMs;
        const QDateTime now = QDateTime::currentDateTime();
        const Measurement::Polled polled = Measurement::poll(m_link);
        const QDateTime previousAt = std::exchange(askedAt, now);
        if (polled.previous) {
            if (!m_view.row({previousAt, *polled.previous})) {
                outcome.end = End::Unkept;
                break;
            }
            ++outcome.rows;
            lastData = m_clock.now();
        }
        if (polled.missed == 0)
            continue;
        if (!m_link.line().hasFailed()) {
            outcome.missed += polled.missed;
            m_view.report({.kind = Event::Kind::Missed, .missed = outcome.missed});
            continue;
        }
        // Let go before the loss is reported, so that the system may give the node on at once.
        m_link.line().close();
        m_view.report({.kind = Event::Kind::Lost, .at = QDateTime::currentDateTime()});
        if (!options.adapter || !rejoin(*options.adapter)) {
            outcome.end = End::LineLost;
            break;
        }
        m_view.report({.kind = Event::Kind::Back,
                       .at = QDateTime::currentDateTime(),
                       .withoutDataMs = m_clock.now() - lastData});
        start = m_clock.now();
        due = 0;
    }
    return outcome;
}
