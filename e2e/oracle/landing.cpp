#include "landing.h"

#include <cstdint>
#include <vector>

#include "command_line.h"
#include "cursor.h"
#include "layout_desktop.h"
#include "scaling.h"

namespace {

std::string_view Trim(std::string_view text) noexcept
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// "X,Y" with optional minus signs; false on anything else.
bool ReadPoint(std::string_view text, ScreenPoint& point) noexcept
{
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos)
        return false;
    std::int64_t values[2] = {0, 0};
    const std::string_view parts[2] = {text.substr(0, comma), text.substr(comma + 1)};
    for (int i = 0; i < 2; ++i) {
        std::string_view part = parts[i];
        const bool negative = !part.empty() && part.front() == '-';
        if (negative)
            part.remove_prefix(1);
        if (part.empty() || part.size() > 10)
            return false;
        for (char c : part) {
            if (c < '0' || c > '9')
                return false;
            values[i] = values[i] * 10 + (c - '0');
        }
        if (negative)
            values[i] = -values[i];
        if (values[i] < INT32_MIN || values[i] > INT32_MAX)
            return false;
    }
    point = {static_cast<std::int32_t>(values[0]), static_cast<std::int32_t>(values[1])};
    return true;
}

// A DPI from 96 (100 %) to 480 (500 %).
bool ReadDpi(std::string_view text, int& dpi) noexcept
{
    if (text.empty() || text.size() > 3)
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < UnscaledDpi || value > 5 * UnscaledDpi)
        return false;
    dpi = value;
    return true;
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

} // namespace

std::string AnswerLanding(std::string_view question)
{
    std::vector<std::string_view> cells;
    for (std::size_t bar; (bar = question.find('|')) != std::string_view::npos; question.remove_prefix(bar + 1))
        cells.push_back(Trim(question.substr(0, bar)));
    cells.push_back(Trim(question));
    if (cells.size() != 4 && cells.size() != 5)
        return "error: want LAYOUT | WORDS | LASTX,LASTY | X,Y [| DPI]";
    int dpi = UnscaledDpi;
    if (cells.size() == 5 && !ReadDpi(cells[4], dpi))
        return "error: not a DPI from 96 to 480: '" + std::string(cells[4]) + "'";

    LayoutDesktop desktop;
    std::string error;
    if (!ParseLayout(cells[0], desktop.monitors, error))
        return "error: " + error;
    ScreenPoint last{}, position{};
    if (!ReadPoint(cells[2], last) || !ReadPoint(cells[3], position))
        return "error: not a point: '" + std::string(cells[2]) + "' or '" + std::string(cells[3]) + "'";

    // The command line as the harness starts the program.
    std::u16string commandLine = u"trevasso.exe ";
    for (char c : cells[1])
        commandLine.push_back(static_cast<unsigned char>(c));
    if (!ParseCommandLine(commandLine) || JumpLag > 0)
        return "error: a lag makes the landing depend on the time";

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
            return std::to_string(landing.x) + "," + std::to_string(landing.y);
        if (!Physical(desktop.cursor, dpi, landing))
            return "error: a landing outside the 32-bit plane";
        desktop.cursor = Logical(landing, dpi); // what its next tick reads
    }
    return "error: still jumping after " + std::to_string(MostTicks) + " ticks";
}
