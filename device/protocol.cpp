/*
 * Polls the link one byte at a time until the awaited byte arrives, the port fails or the clock
 * bound runs out.
 */
#include "device/protocol.h"

#include "device/clock.h"
#include "device/unitlink.h"
#include "serial/line.h"

ByteWait waitForByte(UnitLink &link, std::uint8_t expected, const Clock &clock, int boundMs)
{
    ByteWait wait;
    const qint64 start = clock.now();
    for (;;) {
        const Line &line = link.line();
        // A closed or failed port ends the wait at once instead of polling until the bound.
        if (!line.isOpen() || line.hasFailed()) {
            wait.result = WaitResult::PortFailed;
            return wait;
        }
        if (const UnitLink::ByteReply byte = link.receiveByte()) {
            // Stray bytes are kept too, so a timed-out wait can still report the last reply seen.
            wait.last = byte;
            if (*byte == expected) {
                wait.result = WaitResult::Received;
                return wait;
            }
        }
        // Checked after each receive, so a matching byte is taken even when it arrives past the
        // bound.
        if (clock.now() - start >= boundMs) {
            wait.result = WaitResult::TimedOut;
            return wait;
        }
    }
}
