#include "simulated_desktop.h"

#include <cstdint>
#include <limits>
#include <sstream>

namespace {

// One number of a monitor word; false unless the whole text is a decimal integer.
bool ReadNumber(std::string_view text, std::int64_t& value) noexcept
{
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        ++i;
    if (i == text.size() || text.size() - i > 11)
        return false;
    value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    if (negative)
        value = -value;
    return true;
}

bool ParseMonitor(std::string_view word, MonitorRect& monitor) noexcept
{
    const std::size_t times = word.find('x'), at = word.find('@'), comma = word.find(',');
    if (times == std::string_view::npos || at == std::string_view::npos || comma == std::string_view::npos ||
        !(times < at && at < comma))
        return false;
    std::int64_t width, height, left, top;
    if (!ReadNumber(word.substr(0, times), width) || !ReadNumber(word.substr(times + 1, at - times - 1), height) ||
        !ReadNumber(word.substr(at + 1, comma - at - 1), left) || !ReadNumber(word.substr(comma + 1), top))
        return false;
    constexpr std::int64_t Lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t Highest = std::numeric_limits<std::int32_t>::max();
    if (width <= 0 || height <= 0 || left < Lowest || top < Lowest || left + width > Highest || top + height > Highest)
        return false;
    monitor = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(left + width),
               static_cast<std::int32_t>(top + height)};
    return true;
}

// A monitor's scaling after its word's colon: "N%", N a multiple of 25 from 100 to 500.
bool ReadScale(std::string_view text, int& scale) noexcept
{
    std::int64_t value = 0;
    if (text.empty() || text.back() != '%' || !ReadNumber(text.substr(0, text.size() - 1), value) || value < 100 ||
        value > 500 || value % 25 != 0)
        return false;
    scale = static_cast<int>(value);
    return true;
}

} // namespace

bool ParseLayout(std::string_view text, std::vector<MonitorRect>& monitors, std::string& error,
                 std::vector<int>* scales)
{
    monitors.clear();
    if (scales)
        scales->clear();
    std::istringstream words{std::string(text)};
    std::string word;
    while (words >> word) {
        const std::size_t colon = scales ? word.find(':') : std::string::npos;
        MonitorRect monitor;
        if (!ParseMonitor(std::string_view(word).substr(0, colon), monitor)) {
            error = "not a monitor: '" + word + "' (want WIDTHxHEIGHT@LEFT,TOP)";
            return false;
        }
        int scale = 100;
        if (colon != std::string::npos && !ReadScale(std::string_view(word).substr(colon + 1), scale)) {
            error = "not a scaling: '" + word + "' (want :N% after the monitor, N a multiple of 25 from 100 to 500)";
            return false;
        }
        monitors.push_back(monitor);
        if (scales)
            scales->push_back(scale);
    }
    if (monitors.empty()) {
        error = "no monitors given";
        return false;
    }
    return true;
}

std::string FormatMonitor(const MonitorRect& m, int scale)
{
    return std::to_string(static_cast<std::int64_t>(m.right) - m.left) + "x" +
           std::to_string(static_cast<std::int64_t>(m.bottom) - m.top) + "@" + std::to_string(m.left) + "," +
           std::to_string(m.top) + (scale == 100 ? "" : ":" + std::to_string(scale) + "%");
}
