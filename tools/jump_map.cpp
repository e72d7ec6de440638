#include "jump_map.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <sstream>

#include "cursor.h"
#include "simulated_desktop.h"

namespace {

bool Before(const Landing& a, const Landing& b) noexcept
{
    return a.offset.x != b.offset.x   ? a.offset.x < b.offset.x
           : a.offset.y != b.offset.y ? a.offset.y < b.offset.y
                                      : a.monitor < b.monitor;
}

// Where the cursor lands from `pixel`, over every way the mouse can have brought
// it there. Resting is left out: a tick that finds the cursor where it was asks nothing.
std::vector<Landing> Landings(SimulatedDesktop& desktop, ScreenPoint pixel, bool cornersOnly)
{
    constexpr int Steps[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    constexpr std::int64_t Lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t Highest = std::numeric_limits<std::int32_t>::max();
    const DesktopServices services = desktop.Services();
    const MonitorHandle monitor = desktop.MonitorContaining(pixel);
    std::vector<Landing> landings;
    for (const auto& step : Steps) {
        // The mouse came from the pixel one step back; none lies off the plane.
        const std::int64_t fromX = std::int64_t{pixel.x} - step[0], fromY = std::int64_t{pixel.y} - step[1];
        if (fromX < Lowest || fromX > Highest || fromY < Lowest || fromY > Highest)
            continue;
        const ScreenPoint lastPos{static_cast<std::int32_t>(fromX), static_cast<std::int32_t>(fromY)};
        ScreenPoint target;
        if (!FindJumpTarget(services, pixel, lastPos, monitor, cornersOnly, target))
            continue;
        const ScreenPoint offset{static_cast<std::int32_t>(std::int64_t{target.x} - pixel.x),
                                 static_cast<std::int32_t>(std::int64_t{target.y} - pixel.y)};
        // The simulated desktop's monitor handles are the addresses of its rectangles.
        const auto onto = static_cast<const MonitorRect*>(desktop.MonitorContaining(target));
        const Landing landing{offset, static_cast<std::size_t>(onto - desktop.monitors.data())};
        if (std::find(landings.begin(), landings.end(), landing) == landings.end())
            landings.push_back(landing);
    }
    std::sort(landings.begin(), landings.end(), Before);
    return landings;
}

// Adds the runs of one side, walked from `from` in steps of (dx, dy) for `count` pixels.
void WalkSide(SimulatedDesktop& desktop, std::size_t index, BorderSide side, ScreenPoint from, int dx, int dy,
              std::int64_t count, bool cornersOnly, std::vector<JumpRun>& runs)
{
    const MonitorRect m = desktop.monitors[index];
    bool open = false; // whether runs.back() may still grow
    for (std::int64_t i = 0; i < count; ++i) {
        const ScreenPoint pixel{static_cast<std::int32_t>(from.x + dx * i), static_cast<std::int32_t>(from.y + dy * i)};
        // A pixel another monitor covers belongs to that monitor for the poll as well.
        if (desktop.MonitorContaining(pixel) != &desktop.monitors[index]) {
            open = false;
            continue;
        }
        std::vector<Landing> landings = Landings(desktop, pixel, cornersOnly);
        if (landings.empty()) {
            open = false;
            continue;
        }
        const bool corner =
            (pixel.x == m.left || pixel.x == m.right - 1) && (pixel.y == m.top || pixel.y == m.bottom - 1);
        const JumpKind kind = corner ? JumpKind::Corner : JumpKind::Edge;
        if (open && runs.back().kind == kind && runs.back().landings == landings) {
            runs.back().last = pixel;
            continue;
        }
        runs.push_back({index, side, pixel, pixel, kind, std::move(landings)});
        open = true;
    }
}

std::string Signed(std::int32_t value) { return (value < 0 ? "" : "+") + std::to_string(value); }

const char* SideName(BorderSide side) noexcept
{
    switch (side) {
    case BorderSide::Top:
        return "top";
    case BorderSide::Bottom:
        return "bottom";
    case BorderSide::Left:
        return "left";
    case BorderSide::Right:
        return "right";
    }
    return "";
}

// Colours of the two kinds of jump, and the drawing's measures in SVG pixels.
constexpr const char* EdgeColour = "#1565c0";
constexpr const char* CornerColour = "#e65100";
constexpr const char* LegendColour = "#222";
constexpr double MaxMapWidth = 760, MaxMapHeight = 420, Pad = 48, TitleHeight = 26, LegendHeight = 64;
constexpr double MinWidth = 640;
constexpr double MarkWidth = 6;
constexpr double ArrowTail = 22, ArrowHead = 30, Lane = 7;

struct Point {
    double x, y;
};

struct Canvas {
    std::int64_t minX, minY;
    double scale;

    double X(double x) const noexcept { return Pad + (x - static_cast<double>(minX)) * scale; }
    double Y(double y) const noexcept { return Pad + TitleHeight + (y - static_cast<double>(minY)) * scale; }
};

std::string Escaped(std::string_view text)
{
    std::string out;
    for (char c : text)
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    return out;
}

// Where the mark of a border pixel is drawn: on the border, inset so the mark
// stays inside its monitor.
Point MarkPoint(const Canvas& c, const MonitorRect& m, ScreenPoint pixel) noexcept
{
    const double inset = MarkWidth / 2;
    const double left = c.X(m.left) + inset, right = std::max(left, c.X(m.right) - inset);
    const double top = c.Y(m.top) + inset, bottom = std::max(top, c.Y(m.bottom) - inset);
    double x = std::clamp(c.X(pixel.x + 0.5), left, right), y = std::clamp(c.Y(pixel.y + 0.5), top, bottom);
    if (pixel.x == m.left)
        x = left;
    else if (pixel.x == m.right - 1)
        x = right;
    if (pixel.y == m.top)
        y = top;
    else if (pixel.y == m.bottom - 1)
        y = bottom;
    return {x, y};
}

void Line(std::ostream& out, Point a, Point b, const char* colour, double width, const char* extra = "")
{
    out << "<line x1=\"" << a.x << "\" y1=\"" << a.y << "\" x2=\"" << b.x << "\" y2=\"" << b.y << "\" stroke=\""
        << colour << "\" stroke-width=\"" << width << "\"" << extra << "/>\n";
}

void Text(std::ostream& out, Point at, std::string_view text, const char* attributes)
{
    out << "<text x=\"" << at.x << "\" y=\"" << at.y << "\" " << attributes << ">" << Escaped(text) << "</text>\n";
}

} // namespace

std::vector<JumpRun> FindJumpRuns(const std::vector<MonitorRect>& monitors, bool cornersOnly)
{
    SimulatedDesktop desktop(monitors);
    std::vector<JumpRun> runs;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const MonitorRect m = monitors[i];
        const std::int64_t width = std::int64_t{m.right} - m.left, height = std::int64_t{m.bottom} - m.top;
        WalkSide(desktop, i, BorderSide::Top, {m.left, m.top}, 1, 0, width, cornersOnly, runs);
        if (height > 1)
            WalkSide(desktop, i, BorderSide::Bottom, {m.left, m.bottom - 1}, 1, 0, width, cornersOnly, runs);
        if (height > 2) {
            WalkSide(desktop, i, BorderSide::Left, {m.left, m.top + 1}, 0, 1, height - 2, cornersOnly, runs);
            if (width > 1)
                WalkSide(desktop, i, BorderSide::Right, {m.right - 1, m.top + 1}, 0, 1, height - 2, cornersOnly, runs);
        }
    }
    return runs;
}

std::string DescribeRun(const JumpRun& run)
{
    std::string text = "monitor " + std::to_string(run.monitor + 1) + " " + SideName(run.side) + " " +
                       std::to_string(run.first.x) + "," + std::to_string(run.first.y);
    if (run.last != run.first)
        text += ".." + std::to_string(run.last.x) + "," + std::to_string(run.last.y);
    text += run.kind == JumpKind::Corner ? " corner" : " edge";
    for (const Landing& landing : run.landings)
        text +=
            " " + Signed(landing.offset.x) + "," + Signed(landing.offset.y) + ">" + std::to_string(landing.monitor + 1);
    return text;
}

std::string DrawJumpMap(const std::vector<MonitorRect>& monitors, const std::vector<JumpRun>& runs,
                        std::string_view title)
{
    std::int64_t minX = std::numeric_limits<std::int64_t>::max(), minY = minX;
    std::int64_t maxX = std::numeric_limits<std::int64_t>::min(), maxY = maxX;
    for (const MonitorRect& m : monitors) {
        minX = std::min<std::int64_t>(minX, m.left);
        minY = std::min<std::int64_t>(minY, m.top);
        maxX = std::max<std::int64_t>(maxX, m.right);
        maxY = std::max<std::int64_t>(maxY, m.bottom);
    }
    if (monitors.empty())
        minX = minY = maxX = maxY = 0;
    const double spanX = static_cast<double>(std::max<std::int64_t>(maxX - minX, 1));
    const double spanY = static_cast<double>(std::max<std::int64_t>(maxY - minY, 1));
    const Canvas c{minX, minY, std::min(MaxMapWidth / spanX, MaxMapHeight / spanY)};
    const double width = std::max(MinWidth, 2 * Pad + spanX * c.scale);
    const double height = TitleHeight + 2 * Pad + spanY * c.scale + LegendHeight;

    std::ostringstream out;
    out << std::fixed << std::setprecision(1);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << " " << height << "\" font-family=\"sans-serif\">\n";
    out << "<defs>\n";
    for (const char* colour : {EdgeColour, CornerColour, LegendColour})
        out << "<marker id=\"head"
            << (colour == EdgeColour     ? "Edge"
                : colour == CornerColour ? "Corner"
                                         : "Legend")
            << "\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"6\" markerHeight=\"6\" "
               "orient=\"auto\"><path d=\"M0,0 L10,5 L0,10 z\" fill=\""
            << colour << "\"/></marker>\n";
    out << "</defs>\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    Text(out, {Pad / 2, 22}, title, "font-size=\"15\" font-weight=\"bold\" fill=\"#222\"");

    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const MonitorRect& m = monitors[i];
        out << "<rect x=\"" << c.X(m.left) << "\" y=\"" << c.Y(m.top) << "\" width=\"" << c.X(m.right) - c.X(m.left)
            << "\" height=\"" << c.Y(m.bottom) - c.Y(m.top)
            << "\" fill=\"#eef1f5\" stroke=\"#5b6573\" stroke-width=\"1\"/>\n";
        const Point centre{(c.X(m.left) + c.X(m.right)) / 2, (c.Y(m.top) + c.Y(m.bottom)) / 2};
        Text(out, {centre.x, centre.y - 3}, std::to_string(i + 1),
             "font-size=\"18\" font-weight=\"bold\" fill=\"#5b6573\" text-anchor=\"middle\"");
        Text(out, {centre.x, centre.y + 15}, FormatMonitor(m),
             "font-size=\"12\" fill=\"#5b6573\" text-anchor=\"middle\"");
    }

    // Edge marks, corner marks over them, arrows over both.
    for (const JumpRun& run : runs)
        if (run.kind == JumpKind::Edge) {
            const MonitorRect& m = monitors[run.monitor];
            Line(out, MarkPoint(c, m, run.first), MarkPoint(c, m, run.last), EdgeColour, MarkWidth,
                 " stroke-linecap=\"round\"");
        }
    for (const JumpRun& run : runs)
        if (run.kind == JumpKind::Corner) {
            const Point at = MarkPoint(c, monitors[run.monitor], run.first);
            out << "<circle cx=\"" << at.x << "\" cy=\"" << at.y << "\" r=\"" << MarkWidth << "\" fill=\""
                << CornerColour << "\"/>\n";
        }
    for (const JumpRun& run : runs) {
        const MonitorRect& m = monitors[run.monitor];
        const bool corner = run.kind == JumpKind::Corner;
        const char* colour = corner ? CornerColour : EdgeColour;
        // From the middle of the run across the border, on past the landing pixel,
        // which at this scale lies on the border itself.
        const ScreenPoint middle{static_cast<std::int32_t>(run.first.x + (std::int64_t{run.last.x} - run.first.x) / 2),
                                 static_cast<std::int32_t>(run.first.y + (std::int64_t{run.last.y} - run.first.y) / 2)};
        const Point from = MarkPoint(c, m, middle);
        for (const Landing& landing : run.landings) {
            const ScreenPoint offset = landing.offset;
            const double length = std::hypot(offset.x, offset.y);
            const Point u{offset.x / length, offset.y / length};
            const Point lane{-u.y * Lane, u.x * Lane}; // arrows both ways across a seam keep apart
            const Point to{c.X(middle.x + offset.x + 0.5), c.Y(middle.y + offset.y + 0.5)};
            Line(out, {from.x - u.x * ArrowTail + lane.x, from.y - u.y * ArrowTail + lane.y},
                 {to.x + u.x * ArrowHead + lane.x, to.y + u.y * ArrowHead + lane.y}, colour, 2,
                 corner ? " marker-end=\"url(#headCorner)\"" : " marker-end=\"url(#headEdge)\"");
        }
    }

    const double top = height - LegendHeight + 14;
    Line(out, {Pad, top}, {Pad + 28, top}, EdgeColour, MarkWidth, " stroke-linecap=\"round\"");
    Text(out, {Pad + 40, top + 4},
         "edge: from these pixels the cursor is carried across, when the mouse moves towards the edge",
         "font-size=\"12\" fill=\"#222\"");
    out << "<circle cx=\"" << Pad + 14 << "\" cy=\"" << top + 20 << "\" r=\"" << MarkWidth << "\" fill=\""
        << CornerColour << "\"/>\n";
    Text(out, {Pad + 40, top + 24}, "corner: from a corner pixel of the monitor", "font-size=\"12\" fill=\"#222\"");
    Line(out, {Pad, top + 40}, {Pad + 28, top + 40}, LegendColour, 2, " marker-end=\"url(#headLegend)\"");
    Text(out, {Pad + 40, top + 44}, "arrow: from the middle of a marked run across to where the cursor lands",
         "font-size=\"12\" fill=\"#222\"");
    out << "</svg>\n";
    return out.str();
}
