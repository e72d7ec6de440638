#include "landing.h"

#include <cstdint>
#include <vector>

#include "command_line.h"
#include "cursor.h"
#include "layout_desktop.h"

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

// The command line as the harness starts the program.
std::u16string CommandLineOf(std::string_view words)
{
    std::u16string commandLine = u"trevasso.exe ";
    for (char c : words)
        commandLine.push_back(static_cast<unsigned char>(c));
    return commandLine;
}

} // namespace

std::string AnswerLanding(std::string_view question)
{
    std::vector<std::string_view> cells;
    for (std::size_t bar; (bar = question.find('|')) != std::string_view::npos; question.remove_prefix(bar + 1))
        cells.push_back(Trim(question.substr(0, bar)));
    cells.push_back(Trim(question));
    if (cells.size() != 4)
        return "error: want LAYOUT | WORDS | LASTX,LASTY | X,Y";

    LayoutDesktop desktop;
    std::string error;
    if (!ParseLayout(cells[0], desktop.monitors, error))
        return "error: " + error;
    ScreenPoint last{}, position{};
    if (!ReadPoint(cells[2], last) || !ReadPoint(cells[3], position))
        return "error: not a point: '" + std::string(cells[2]) + "' or '" + std::string(cells[3]) + "'";

    if (!ParseCommandLine(CommandLineOf(cells[1])) || JumpLag > 0)
        return "error: a lag makes the landing depend on the time";

    LastPos = last;
    desktop.cursor = position;
    CheckCursor(desktop.Services());
    return std::to_string(desktop.cursor.x) + "," + std::to_string(desktop.cursor.y);
}

std::string AnswerSettings(std::string_view words)
{
    bool cornersOnly = false;
    std::int32_t lag = 0;
    if (!ReadSwitchWords(CommandLineOf(Trim(words)), cornersOnly, lag))
        return std::string("error: ") + LagTooLargeMessage;
    return std::string("corners=") + (cornersOnly ? "true" : "false") + " lag=" + std::to_string(lag);
}

std::string AnswerLayout(std::string_view layout)
{
    std::vector<MonitorRect> monitors;
    std::string error;
    if (!ParseLayout(layout, monitors, error))
        return "error: " + error;
    std::string answer;
    for (const MonitorRect& m : monitors)
        answer += (answer.empty() ? "" : " ") + FormatMonitor(m);
    return answer;
}

std::string AnswerQuestion(std::string_view question)
{
    const std::size_t bar = question.find('|');
    const std::string_view first = Trim(question.substr(0, bar));
    const std::string_view rest = bar == std::string_view::npos ? std::string_view{} : question.substr(bar + 1);
    if (first == "settings")
        return AnswerSettings(rest);
    if (first == "layout")
        return AnswerLayout(rest);
    return AnswerLanding(question);
}
