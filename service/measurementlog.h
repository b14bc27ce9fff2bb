#pragma once

#include "service/measurement.h"

#include <QDateTime>
#include <QtGlobal>
#include <functional>

class Clock;
class KnownAdapter;
class UnitLink;

// A log of measurements on a schedule, on a link whose handshake the unit has taken: one
// measurement is due every interval from the schedule's start, and each exchange hands on the
// reply of the one before once the line has stayed quiet behind it (Measurement::poll), so a
// row is one reply, stamped with the time it was asked for.
//
// A lost line is let go at once, so that the system may give its node to the adapter when it
// comes back (or to whatever comes meanwhile); with a known adapter the log then waits for it
// and for its unit to take the handshake again, looking only at the system's account between
// tries, so that no other device is ever opened. The schedule starts again once the line is
// back, rather than make up for the gap all at once. Pauses run on the clock given, in slices
// short enough for a stop asked for to end them at once.
class MeasurementLog {
public:
    struct Row {
        QDateTime askedAt;
        Measurement::Values values;
    };
    struct Event {
        enum class Kind {
            Missed,     // a reply that will never count; `missed` so far
            Lost,       // the line was lost and let go, `at`
            Unanswered, // the adapter is back, but no unit took the handshake; once per return
            Back,       // the line is back, `at`, `withoutDataMs` since the last row (or start)
        };
        Kind kind = Kind::Missed;
        qint64 missed = 0;
        QDateTime at = {};
        qint64 withoutDataMs = 0;
    };
    struct View {
        // False when the row could not be kept: the log ends there.
        std::function<bool(const Row &)> row;
        std::function<void(const Event &)> report;
        // Asked before each measurement and through every pause: true ends the log.
        std::function<bool()> stopRequested;
    };
    struct Options {
        int intervalMs = 100;
        qint64 count = 0; // rows to log; 0: until a stop is asked for
        // The adapter a lost line waits for; none: a lost line ends the log.
        const KnownAdapter *adapter = nullptr;
    };
    enum class End {
        Done,     // the rows asked for, or a stop asked for while the line was up
        Unkept,   // a row could not be kept
        LineLost, // the line was lost and not back: no adapter to wait for, or a stop meanwhile
    };
    struct Outcome {
        End end = End::Done;
        qint64 rows = 0;
        qint64 missed = 0;
    };

    MeasurementLog(UnitLink &link, const Clock &clock, View view);
    Outcome run(const Options &options);

private:
    bool stopped() const;
    // Pauses until the clock reaches `until`; false when a stop was asked for.
    bool pauseUntil(qint64 until) const;
    // Waits for the lost line's adapter to come back and take the handshake; false when a stop
    // was asked for first.
    bool rejoin(const KnownAdapter &adapter);

    UnitLink &m_link;
    const Clock &m_clock;
    View m_view;
};
