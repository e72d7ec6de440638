#include "landing.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "command_line.h"
#include "cursor.h"
#include "datetime.h"
#include "scaling.h"
#include "simulated_desktop.h"

namespace {

std::string_view Trim(std::string_view text) noexcept
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// A decimal 32-bit integer with an optional minus sign; false on anything else.
bool ReadInt32(std::string_view part, std::int32_t& value) noexcept
{
    const bool negative = !part.empty() && part.front() == '-';
    if (negative)
        part.remove_prefix(1);
    if (part.empty() || part.size() > 10)
        return false;
    std::int64_t number = 0;
    for (char c : part) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + (c - '0');
    }
    if (negative)
        number = -number;
    if (number < INT32_MIN || number > INT32_MAX)
        return false;
    value = static_cast<std::int32_t>(number);
    return true;
}

// "X,Y" with optional minus signs; false on anything else.
bool ReadPoint(std::string_view text, ScreenPoint& point) noexcept
{
    const std::size_t comma = text.find(',');
    return comma != std::string_view::npos && ReadInt32(text.substr(0, comma), point.x) &&
           ReadInt32(text.substr(comma + 1), point.y);
}

// "YYYY-MM-DDTHH:MM:SS.mmm", each field digits alone, as the host's clock gives them.
bool ReadDateTime(std::string_view text, DateTimeDays& days) noexcept
{
    constexpr char Separators[] = "--T::.";
    std::int32_t fields[7];
    for (int i = 0; i < 7; ++i) {
        const std::size_t end = i < 6 ? text.find(Separators[i]) : text.size();
        if (end == std::string_view::npos)
            return false;
        const std::string_view field = text.substr(0, end);
        if (field.empty() || field.front() == '-' || !ReadInt32(field, fields[i]))
            return false;
        text.remove_prefix(i < 6 ? end + 1 : end);
    }
    days = ToDateTimeDays(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]);
    return true;
}

// The command line as the harness starts the program.
std::u16string CommandLineOf(std::string_view words)
{
    std::u16string commandLine = u"trevasso.exe ";
    for (char c : words)
        commandLine.push_back(static_cast<unsigned char>(c));
    return commandLine;
}

// The cells of a question, split at '|' and trimmed.
std::vector<std::string_view> Cells(std::string_view question)
{
    std::vector<std::string_view> cells;
    for (std::size_t bar; (bar = question.find('|')) != std::string_view::npos; question.remove_prefix(bar + 1))
        cells.push_back(Trim(question.substr(0, bar)));
    cells.push_back(Trim(question));
    return cells;
}

std::string Hex(DateTimeDays value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, bits);
    return text;
}

ScreenPoint Logical(ScreenPoint physical, int dpi) noexcept
{
    return {static_cast<std::int32_t>(ToLogical(physical.x, dpi)),
            static_cast<std::int32_t>(ToLogical(physical.y, dpi))};
}

// False when the pixel lies outside the 32-bit plane.
bool Physical(ScreenPoint logical, int dpi, ScreenPoint& physical) noexcept
{
    const std::int64_t x = ToPhysical(logical.x, dpi), y = ToPhysical(logical.y, dpi);
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
        return false;
    physical = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
    return true;
}

// The ticks a landing can set off: at 125 % a landing can read back a pixel away from where the
// program set it, so its next tick sees the cursor move and may jump again.
constexpr int MostTicks = 4;

std::string Text(ScreenPoint point) { return std::to_string(point.x) + "," + std::to_string(point.y); }

// The clock's reading after the first within a tick question's tick, for LaterClock.
DateTimeDays LaterReading = 0.0;

// A clock that moves within the tick: the desktop's `now` first, LaterReading ever after.
DateTimeDays LaterClock(void* context) noexcept
{
    SimulatedDesktop& desktop = *static_cast<SimulatedDesktop*>(context);
    const DateTimeDays reading = desktop.now;
    desktop.now = LaterReading;
    return reading;
}

bool UnreadableCursor(void*, ScreenPoint&) noexcept { return false; }

const char* Text(TickResult result) noexcept
{
    switch (result) {
    case TickResult::Nothing:
        return "Nothing";
    case TickResult::Remembered:
        return "Remembered";
    case TickResult::Jumped:
        return "Jumped";
    case TickResult::HeldBack:
        return "HeldBack";
    }
    return "?";
}

} // namespace

std::string AnswerLanding(std::string_view question)
{
    const std::vector<std::string_view> cells = Cells(question);
    if (cells.size() != 4)
        return "error: want LAYOUT | WORDS | LASTX,LASTY | X,Y";

    SimulatedDesktop desktop;
    std::vector<int> scales;
    std::string error;
    if (!ParseLayout(cells[0], desktop.monitors, error, &scales))
        return "error: " + error;
    ScreenPoint last{}, position{};
    if (!ReadPoint(cells[2], last) || !ReadPoint(cells[3], position))
        return "error: not a point: '" + std::string(cells[2]) + "' or '" + std::string(cells[3]) + "'";

    const std::u16string commandLine = CommandLineOf(cells[1]);
    if (!ParseCommandLine(commandLine) || JumpLag > 0)
        return "error: a lag makes the landing depend on the time";
    // With `physical` the program works in physical pixels itself, whatever the scalings.
    const bool physical = HasSwitchWord(commandLine, PhysicalWord);
    if (!physical)
        for (int scale : scales)
            if (scale != scales.front())
                return "error: monitors at different scalings (Wine's emulation of that is not modelled)";
    const int dpi = physical ? UnscaledDpi : UnscaledDpi * scales.front() / 100;

    // The question is in physical pixels; the program works in the logical ones.
    for (MonitorRect& m : desktop.monitors)
        m = {static_cast<std::int32_t>(ToLogical(m.left, dpi)), static_cast<std::int32_t>(ToLogical(m.top, dpi)),
             static_cast<std::int32_t>(ToLogical(m.right, dpi)), static_cast<std::int32_t>(ToLogical(m.bottom, dpi))};
    LastPos = Logical(last, dpi);
    desktop.cursor = Logical(position, dpi);
    ScreenPoint landing = position;
    for (int tick = 0; tick < MostTicks; ++tick) {
        const ScreenPoint read = desktop.cursor;
        CheckCursor(desktop.Services());
        if (desktop.cursor == read)
            return Text(landing);
        if (!Physical(desktop.cursor, dpi, landing))
            return "error: a landing outside the 32-bit plane";
        desktop.cursor = Logical(landing, dpi); // what its next tick reads
    }
    return "error: still jumping after " + std::to_string(MostTicks) + " ticks";
}

std::string AnswerTick(std::string_view question)
{
    const std::vector<std::string_view> cells = Cells(question);
    if (cells.size() != 8 || cells[0] != "tick")
        return "error: want tick | LAYOUT | CORNERS | LAG | LASTX,LASTY | LASTJUMP | NOW | X,Y";

    SimulatedDesktop desktop;
    std::string error;
    if (!ParseLayout(cells[1], desktop.monitors, error))
        return "error: " + error;
    const bool keepSettings = cells[2] == "=" && cells[3] == "=";
    std::int32_t lag = 0;
    if (!keepSettings && (!(cells[2] == "0" || cells[2] == "1") || !ReadInt32(cells[3], lag)))
        return "error: want CORNERS 0 or 1 and LAG in milliseconds, or both '='";
    ScreenPoint last{};
    if (cells[4] != "=" && !ReadPoint(cells[4], last))
        return "error: not a point: '" + std::string(cells[4]) + "'";
    DateTimeDays lastJump = 0.0;
    if (cells[5] != "=" && !ReadDateTime(cells[5], lastJump))
        return "error: not a date-time: '" + std::string(cells[5]) + "'";
    const std::size_t space = cells[6].find(' ');
    const std::string_view now = cells[6].substr(0, space);
    const bool clockMoves = space != std::string_view::npos;
    if (now == "-")
        desktop.now = 0.0; // the clock at day 0 unless the question sets it
    if ((now != "-" && !ReadDateTime(now, desktop.now)) ||
        (clockMoves && !ReadDateTime(Trim(cells[6].substr(space + 1)), LaterReading)))
        return "error: not a date-time, or two: '" + std::string(cells[6]) + "'";
    const bool readable = cells[7] != "-";
    if (readable && !ReadPoint(cells[7], desktop.cursor))
        return "error: not a point: '" + std::string(cells[7]) + "'";

    // In the order a host gets there: the settings (which reset the lag's clock), then
    // the state the earlier ticks left.
    if (!keepSettings)
        ApplySettings(cells[2] == "1", lag);
    if (cells[4] != "=")
        LastPos = last;
    if (cells[5] != "=")
        LastJumpTime = lastJump;
    DesktopServices services = desktop.Services();
    if (clockMoves)
        services.localTime = LaterClock;
    if (!readable)
        services.cursorPosition = UnreadableCursor;
    const TickResult result = CheckCursor(services);
    return Text(desktop.cursor) + " " + Text(result) + " " + Text(LastPos) + " " + Hex(LastJumpTime);
}

std::string AnswerLayout(std::string_view question)
{
    const std::vector<std::string_view> cells = Cells(question);
    if (cells.size() != 2 || cells[0] != "layout")
        return "error: want layout | TEXT";
    std::vector<MonitorRect> monitors;
    std::vector<int> scales;
    std::string error;
    if (!ParseLayout(cells[1], monitors, error, &scales))
        return "error: " + error;
    std::string answer;
    for (std::size_t i = 0; i < monitors.size(); ++i)
        answer += (answer.empty() ? "" : " ") + FormatMonitor(monitors[i], scales[i]);
    return answer;
}

std::string AnswerLag(std::string_view question)
{
    const std::vector<std::string_view> cells = Cells(question);
    std::int32_t number = 0;
    if (cells.size() != 2 || !ReadInt32(cells[1], number))
        return "error: want lag | MS or lags apart | COUNT";
    if (cells[0] == "lag")
        return Hex(LagToDays(number));
    if (cells[0] != "lags apart")
        return "error: want lag | MS or lags apart | COUNT";
    std::string answer;
    for (std::int32_t ms = 1, found = 0; found < number && ms < INT32_MAX; ++ms) {
        if (LagToDays(ms) != ms / 86400000.0)
            answer += (found++ ? " " : "") + std::to_string(ms);
    }
    return answer;
}

std::string AnswerQuestion(std::string_view question)
{
    const std::string_view first = Trim(question.substr(0, question.find('|')));
    if (first == "tick")
        return AnswerTick(question);
    if (first == "layout")
        return AnswerLayout(question);
    if (first == "settings")
        return AnswerSettings(question);
    if (first == "lag" || first == "lags apart")
        return AnswerLag(question);
    return AnswerLanding(question);
}

std::string AnswerSettings(std::string_view question)
{
    const std::vector<std::string_view> cells = Cells(question);
    if (cells.size() > 2 || cells[0] != "settings")
        return "error: want settings | WORDS";
    bool cornersOnly = false;
    std::int32_t lag = 0;
    if (!ReadSwitchWords(CommandLineOf(cells.size() == 2 ? cells[1] : ""), cornersOnly, lag))
        return std::string("error: ") + LagTooLargeMessage;
    return std::string("corners=") + (cornersOnly ? "true" : "false") + " lag=" + std::to_string(lag);
}
