// The cursor rules of the GNOME Shell extension: the C++ of logic/ in JavaScript, in the same
// order, with the same names and comments, so the two can be read side by side:
//   logic/settings.h               the defaults and limits
//   logic/cursor.h, cursor.cpp     CornersOnly, JumpLag, ApplySettings, TickResult, LastPos,
//                                  LastJumpTime, EdgeMargin, TryTarget, JumpAllowed,
//                                  FindJumpTarget, CheckCursor
//   logic/monitor_list.h, .cpp     MonitorAtPoint, RectOfMonitor
//   logic/datetime.h, .cpp         ToDateTimeDays, LagToDays
// The C++ stays the reference for every host. This copy is proved equal to it, not trusted:
// tests/gnome/check_rules.sh asks it and the native rules (build/native/landing_oracle) the
// same questions and compares every answer bit for bit.
//
// GNOME 43 and 44 load this file as a legacy import, as it stands; for 45 and later the build
// appends an `export` line and it loads as an ES module. So it imports nothing.
//
// The desktop operations are an object with the calls of DesktopServices (logic/desktop.h):
//   cursorPosition(position) -> bool    writes position.x, .y; false when it could not be read
//   moveCursor(target)
//   monitorAt(point) -> monitor         a handle (the same object for the same monitor), or
//                                       NoMonitor (null)
//   monitorRect(monitor, rect) -> bool  writes rect.left, .top, .right, .bottom; false when the
//                                       monitor is gone
//   localTime() -> DateTimeDays         local date and time as days since 30 December 1899
// A point is {x, y}; a rectangle {left, top, right, bottom}, right and bottom exclusive.

/* exported createRules, MaxLagMilliseconds */

// logic/settings.h: the largest lag, a signed 32-bit count of milliseconds. Outside the set of
// the rules, as the preferences page's limit too (a `var`: a legacy import shows only its
// `var`s and functions); tests/gnome/host_test.js proves the schema's range the same.
var MaxLagMilliseconds = 2147483647;

// A fresh set of the rules' process-wide values, at their start values, with the routines
// that read and write them. In C++ they live as long as the process; in the shell that is
// the extension's session: the host makes one set at each enable and drops it at disable, so
// every enable starts clean and nothing of an earlier session can reach a later one.
function createRules() {
    // NoMonitor stands for a point that lies on no monitor (logic/desktop.h).
    const NoMonitor = null;

    // What one tick did. A host that is woken by the mouse instead of a timer keeps
    // ticking on its own only while the answer is HeldBack.
    const TickResult = Object.freeze({
        Nothing: 0,     // the cursor was where it was, could not be read, or lies on no monitor
        Remembered: 1,  // it moved; LastPos holds it for the next tick's direction tests
        Jumped: 2,      // it stood on a jump place and was moved onto the neighbour
        HeldBack: 3,    // it stood on a jump place, but the lag held the jump back
    });

    // logic/settings.h: the two settings, `corners` and `lag [ms]`.

    // What the settings are when nothing sets them: every jump, at once.
    const CornersOnlyAtStart = false;
    const LagAtStartMilliseconds = 0;

    // (The lag of a command line's `lag` alone has no place here: the extension has no command
    // line; the largest lag is MaxLagMilliseconds, above.)

    // Written by ApplySettings, read by every tick.
    let CornersOnly = CornersOnlyAtStart;                   // jump only at the corners of a monitor
    let JumpLag = LagToDays(LagAtStartMilliseconds);        // minimum time between two jumps; 0 means none

    // Sets CornersOnly and JumpLag (a negative lag counts as none) and resets LastJumpTime, as
    // start-up does, so the first jump after a change is never held back. Written in that order.
    function ApplySettings(cornersOnly, lagMilliseconds) {
        CornersOnly = cornersOnly;
        JumpLag = LagToDays(lagMilliseconds > 0 ? lagMilliseconds : 0);
        LastJumpTime = 0.0;
    }

    // logic/cursor.h, cursor.cpp: carrying the cursor across the edges and corners between monitors.

    // The poll's state: written by the ticks, on the one thread that runs them.
    const LastPos = {x: 0, y: 0};   // position remembered by the last tick that found a monitor
    let LastJumpTime = 0.0;         // local time of the last jump carried out; reset by ApplySettings

    // Distance of every probe from the monitor's edge, and the corner tolerance.
    const EdgeMargin = 1;

    // A tick allocates nothing: the points and the rectangle C++ keeps on the stack are these,
    // made once and written again by every tick.
    const tickPosition = {x: 0, y: 0}, tickTarget = {x: 0, y: 0}, probedPixel = {x: 0, y: 0};
    const currentRect = {left: 0, top: 0, right: 0, bottom: 0};

    // Probe coordinates are plain numbers, exact far beyond 32 bits: one pixel beyond a monitor
    // at the end of the 32-bit plane must not wrap around to the other end.
    const Lowest = -2147483648, Highest = 2147483647;

    // A pixel outside the 32-bit plane lies on no monitor. Succeeds when the pixel
    // lies on a monitor other than the current one, and then makes it the target.
    function TryTarget(desktop, currentMonitor, x, y, target) {
        if (x < Lowest || x > Highest || y < Lowest || y > Highest)
            return false;
        const pixel = probedPixel;
        pixel.x = x;
        pixel.y = y;
        const found = desktop.monitorAt(pixel);
        if (found === NoMonitor || found === currentMonitor)
            return false;
        target.x = pixel.x;
        target.y = pixel.y;
        return true;
    }

    // Whether the minimum time since the last jump has passed; if so, the jump
    // about to happen becomes the last one.
    function JumpAllowed(desktop) {
        if (!(JumpLag > 0))
            return true;
        const now = desktop.localTime();
        // A clock set back (the end of daylight saving time) must not hold jumps back
        // until it catches up again, so it counts as the minimum time having passed.
        if (now < LastJumpTime || LastJumpTime + JumpLag < now) {
            // Read again, not `now`: the time kept is the jump's own, as it has always been taken.
            LastJumpTime = desktop.localTime();
            return true;
        }
        return false;
    }

    // The case table's probe: TryTarget with the desktop, monitor and target of the
    // FindJumpTarget under way (C++ captures them in a lambda; here they wait in these
    // three, so that a tick makes no closure).
    let probeDesktop = null, probeMonitor = NoMonitor, probeTarget = null;
    function probe(px, py) {
        return TryTarget(probeDesktop, probeMonitor, px, py, probeTarget);
    }

    // Decides whether `cursor`, on `currentMonitor`, stands where it should be carried
    // to a neighbouring monitor. On success writes the pixel to land on into `target`
    // (and only then). Reads the monitor's rectangle once and probes at most three pixels.
    function FindJumpTarget(desktop, cursor, lastPos, currentMonitor, cornersOnly, target) {
        const rect = currentRect;
        if (!desktop.monitorRect(currentMonitor, rect))
            return false;

        const L = rect.left, T = rect.top, R = rect.right, B = rect.bottom, M = EdgeMargin;
        const x = cursor.x, y = cursor.y;

        // Measured from the exclusive right and bottom bounds, so the bottom-right
        // corner passes at one pixel only.
        if (cornersOnly) {
            const nearTopOrBottom = (T - M <= y && y <= T + M) || (B - M <= y && y <= B + M);
            const nearLeftOrRight = (L - M <= x && x <= L + M) || (R - M <= x && x <= R + M);
            if (!nearTopOrBottom || !nearLeftOrRight)
                return false;
        }

        // Moving towards an edge, or still along that axis.
        const towardsLeft = cursor.x <= lastPos.x;
        const towardsRight = cursor.x >= lastPos.x;
        const towardsTop = cursor.y <= lastPos.y;
        const towardsBottom = cursor.y >= lastPos.y;
        probeDesktop = desktop;
        probeMonitor = currentMonitor;
        probeTarget = target;

        // First matching case wins; within a case, diagonal, then sideways, then vertical.
        // The cases and their probes are laid out as the table they are.
        if (y === T && x === L) {           // top-left corner
            return probe(L - M, T - M) || (towardsLeft && probe(L - M, T + M)) ||
                   (towardsTop && probe(L + M, T - M));
        }
        if (y === T && x === R - 1) {       // top-right corner
            return probe(R - 1 + M, T - M) || (towardsRight && probe(R - 1 + M, T + M)) ||
                   (towardsTop && probe(R - 1 - M, T - M));
        }
        if (y === T)                        // top edge
            return towardsTop && probe(x, T - M);
        if (y === B - 1 && x === L) {       // bottom-left corner: sideways at B - M, the bottom row itself
            return probe(L - M, B - 1 + M) || (towardsLeft && probe(L - M, B - M)) ||
                   (towardsBottom && probe(L + M, B - 1 + M));
        }
        if (y === B - 1 && x === R - 1) {   // bottom-right corner
            return probe(R - 1 + M, B - 1 + M) || (towardsRight && probe(R - 1 + M, B - 1 - M)) ||
                   (towardsBottom && probe(R - 1 - M, B - 1 + M));
        }
        if (y === B - 1)                    // bottom edge
            return towardsBottom && probe(x, B - 1 + M);
        if (x === R - 1)                    // right edge
            return towardsRight && probe(R - 1 + M, y);
        if (x === L)                        // left edge
            return towardsLeft && probe(L - M, y);
        return false;                       // elsewhere
    }

    // One timer tick: read the cursor, and when it moved onto a jump place, move it on.
    function CheckCursor(desktop) {
        const position = tickPosition, target = tickTarget;
        if (!desktop.cursorPosition(position))
            return TickResult.Nothing;
        if (position.x === LastPos.x && position.y === LastPos.y)
            return TickResult.Nothing;
        const currentMonitor = desktop.monitorAt(position);
        if (currentMonitor === NoMonitor)
            return TickResult.Nothing;
        if (!FindJumpTarget(desktop, position, LastPos, currentMonitor, CornersOnly, target)) {
            LastPos.x = position.x;
            LastPos.y = position.y;
            return TickResult.Remembered;
        }
        const allowed = JumpAllowed(desktop);
        if (allowed)
            desktop.moveCursor(target);
        // A withheld target is still remembered: the next tick's direction tests
        // then see the cursor moving away from the edge it came to.
        LastPos.x = target.x;
        LastPos.y = target.y;
        return allowed ? TickResult.Jumped : TickResult.HeldBack;
    }

    // logic/monitor_list.h, .cpp: a desktop's monitors as a list (an array) of rectangles,
    // read once and kept until the layout changes. The monitor at a point is the first
    // rectangle holding it, and its handle is that rectangle object.

    // The monitor holding `point`, or NoMonitor.
    function MonitorAtPoint(monitors, point) {
        for (let i = 0; i < monitors.length; ++i) {
            const m = monitors[i];
            if (m.left <= point.x && point.x < m.right && m.top <= point.y && point.y < m.bottom)
                return m;
        }
        return NoMonitor;
    }

    // False when `monitor` is not a handle into this list (read again since it was given out).
    function RectOfMonitor(monitors, monitor, rect) {
        for (let i = 0; i < monitors.length; ++i) {
            if (monitors[i] === monitor) {
                rect.left = monitor.left;
                rect.top = monitor.top;
                rect.right = monitor.right;
                rect.bottom = monitor.bottom;
                return true;
            }
        }
        return false;
    }

    // logic/datetime.h, .cpp: the clock's unit, DateTimeDays: local date and time as days
    // since 30 December 1899, the time of day as the fraction; spans use the same unit.

    // Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's days_from_civil).
    // C++ divides integers towards zero: Math.trunc.
    function DaysFromCivil(year, month, day) {
        year -= month <= 2 ? 1 : 0;
        const era = Math.trunc((year >= 0 ? year : year - 399) / 400);
        const yearOfEra = year - era * 400;
        const dayOfYear = Math.trunc((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5) + day - 1;
        const dayOfEra = yearOfEra * 365 + Math.trunc(yearOfEra / 4) - Math.trunc(yearOfEra / 100) + dayOfYear;
        return era * 146097 + dayOfEra - 719468;
    }

    const DaysFrom1899To1970 = 25569;
    const MillisecondsPerDay = 24.0 * 60 * 60 * 1000;

    // Days since 30 December 1899 for a local calendar date and time of day
    // (month 1-12, day 1-31, hour 0-23, ...), as the host's clock gives them.
    // The integers are exact as in C++'s `long`; the one division and sum are the same doubles.
    function ToDateTimeDays(year, month, day, hour, minute, second, millisecond) {
        const days = DaysFromCivil(year, month, day) + DaysFrom1899To1970;
        const milliseconds = ((hour * 60 + minute) * 60 + second) * 1000 + millisecond;
        return days + milliseconds / MillisecondsPerDay;
    }

    // A lag in milliseconds as a fraction of a day. C++ divides it by 24, 60, 60 and 1000 in
    // turn in the 80-bit extended precision of x86's long double (a 64-bit significand, each
    // quotient rounded to nearest, ties to even) and rounds once to a double: the value a lag
    // has always had, bit for bit. JavaScript has only doubles, and they give another last bit
    // for some lags: one division ms / 86400000 from 12037 ms on, the four divisions in
    // doubles from 9 ms on. A jump is decided by that last bit when the time since the last
    // jump is exactly the lag (LastJumpTime + JumpLag < now), so the same steps are done here
    // exactly, on integers (BigInt). Runs when the settings change, never in a tick.
    function LagToDays(milliseconds) {
        if (milliseconds === 0)
            return 0.0;
        // The value is significand * 2 ** exponent; division is exact in sign.
        let significand = BigInt(Math.abs(milliseconds));
        let exponent = 0;
        for (const divisor of [24n, 60n, 60n, 1000n])
            [significand, exponent] = DivideExtended(significand, exponent, divisor);
        return Math.sign(milliseconds) * RoundToDouble(significand, exponent);
    }

    // significand * 2 ** exponent / divisor, rounded to a 64-bit significand (nearest, ties
    // to even): [significand in [2 ** 63, 2 ** 64), exponent].
    function DivideExtended(significand, exponent, divisor) {
        const ExtendedBits = 64n;
        // Shifted left so that the integer quotient has 64 or 65 bits, then 64.
        let shift = ExtendedBits - BitLength(significand) + BitLength(divisor);
        let quotient = (significand << shift) / divisor;
        if (quotient >> ExtendedBits)
            quotient = (significand << --shift) / divisor;
        const twiceRemainder = 2n * ((significand << shift) - quotient * divisor);
        if (twiceRemainder > divisor || (twiceRemainder === divisor && (quotient & 1n)))
            quotient++;
        if (quotient >> ExtendedBits) {   // rounded up to 2 ** 64
            quotient >>= 1n;
            shift--;
        }
        return [quotient, exponent - Number(shift)];
    }

    // A 64-bit significand times 2 ** exponent rounded to a double (nearest, ties to even),
    // as C++'s conversion from long double does.
    function RoundToDouble(significand, exponent) {
        const dropped = 64n - 53n;   // the bits of the extended significand a double has no room for
        const half = 1n << dropped - 1n;
        const rest = significand & ((1n << dropped) - 1n);
        let kept = significand >> dropped;
        if (rest > half || (rest === half && (kept & 1n)))
            kept++;
        // Both factors and the product are exact doubles.
        return Number(kept) * 2 ** (exponent + Number(dropped));
    }

    function BitLength(n) {
        return BigInt(n.toString(2).length);
    }

    // What the host (js/host.js) and the proof (tests/gnome/rules_oracle.js) use.
    return {
        TickResult,
        ApplySettings,
        get LastPos() {
            return {x: LastPos.x, y: LastPos.y};
        },
        set LastPos(point) {
            LastPos.x = point.x;
            LastPos.y = point.y;
        },
        get LastJumpTime() {
            return LastJumpTime;
        },
        set LastJumpTime(days) {
            LastJumpTime = days;
        },
        CheckCursor,
        MonitorAtPoint, RectOfMonitor,
        ToDateTimeDays, LagToDays,
    };
}
