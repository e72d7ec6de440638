// trevasso-map: draws where a monitor layout carries the cursor, as an SVG picture.
#ifdef _WIN32
#include <windows.h>
#endif

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "jump_map.h"
#include "simulated_desktop.h"

namespace {

constexpr const char* Usage =
    "Usage: trevasso-map [corners] [--text] [-o FILE] LAYOUT\n"
    "       trevasso-map [corners] [--text] [-o FILE] --here      (Windows: the monitors now)\n"
    "LAYOUT is one WIDTHxHEIGHT@LEFT,TOP word per monitor, in virtual-screen pixels,\n"
    "for example: trevasso-map 1920x1080@0,0 1280x1024@1920,56 -o map.svg\n"
    "Writes an SVG picture (or with --text one line per run of jumping pixels) to FILE\n"
    "or to standard output. `lag` changes when the cursor jumps, not where: it is ignored.\n";

std::string Lowered(std::string text)
{
    for (char& ch : text)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

bool AllDigits(const std::string& text)
{
    for (char ch : text)
        if (ch < '0' || ch > '9')
            return false;
    return !text.empty();
}

#ifdef _WIN32
BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM list)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        const RECT& r = info.rcMonitor;
        reinterpret_cast<std::vector<MonitorRect>*>(list)->push_back(
            {static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top), static_cast<std::int32_t>(r.right),
             static_cast<std::int32_t>(r.bottom)});
    }
    return TRUE;
}

// The monitors as Windows gives them to a program without DPI awareness, which
// is what Trevasso sees too: this program has no manifest that says otherwise.
std::vector<MonitorRect> CurrentMonitors()
{
    std::vector<MonitorRect> monitors;
    EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}
#endif

} // namespace

int main(int argc, char** argv)
{
    bool cornersOnly = false, text = false, here = false;
    std::string layout, outputPath;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i], lowered = Lowered(word);
        if (word == "-h" || word == "--help") {
            std::cout << Usage;
            return 0;
        }
        if (word == "-o" && i + 1 < argc)
            outputPath = argv[++i];
        else if (word == "--text")
            text = true;
        else if (word == "--here")
            here = true;
        else if (word.find('@') != std::string::npos)
            layout += (layout.empty() ? "" : " ") + word;
        else if (lowered.find("corners") != std::string::npos)
            cornersOnly = true;
        else if (lowered.find("lag") == std::string::npos && !AllDigits(word)) {
            std::cerr << "trevasso-map: unknown word '" << word << "'\n" << Usage;
            return 2;
        }
    }

    std::vector<MonitorRect> monitors;
    if (here) {
#ifdef _WIN32
        monitors = CurrentMonitors();
        layout.clear();
        for (const MonitorRect& m : monitors)
            layout += (layout.empty() ? "" : " ") + FormatMonitor(m);
#else
        std::cerr << "trevasso-map: --here reads the monitors of Windows; give the layout instead\n";
        return 2;
#endif
    }
    std::string error;
    if (!ParseLayout(layout, monitors, error)) {
        std::cerr << "trevasso-map: " << error << "\n" << Usage;
        return 2;
    }

    const std::vector<JumpRun> runs = FindJumpRuns(monitors, cornersOnly);
    std::string result;
    if (text) {
        for (const JumpRun& run : runs)
            result += DescribeRun(run) + "\n";
    } else {
        result = DrawJumpMap(monitors, runs, layout + (cornersOnly ? "   corners" : ""));
    }
    if (outputPath.empty()) {
        std::cout << result;
        return std::cout.flush() ? 0 : 1;
    }
    std::ofstream file(outputPath, std::ios::binary);
    file << result;
    if (!file.flush()) {
        std::cerr << "trevasso-map: cannot write " << outputPath << "\n";
        return 1;
    }
    return 0;
}
