// The end-to-end harness's hands and eyes inside Wine: lists monitors, moves the
// cursor, starts trevasso.exe, inspects its windows, clicks its taskbar button,
// sends close requests and the end of the session, and reads its exit code. Real
// Win32 calls, answered by Wine like any program's; primary-dpi alone writes Wine's
// own display cache (Wine 10), to give one monitor a scaling of its own, and a start
// that fixes the program's DPI awareness first sets a Wine 8 value for that start.
//
//   e2e_helper.exe monitors...         prints the monitors and exits (also
//                                      monitors-unaware and monitor-dpis; one
//                                      line for each question, in order)
//   e2e_helper.exe serve TREVASSO.EXE  reads commands from stdin, one per line
//
// Every command is answered with one line: "ok ..." or "fail <why>". A command is
// the step word of e2e/scenarios.txt, its argument after a space ("close form").
// The program under test gets WINEDEBUG=$E2E_PROGRAM_WINEDEBUG when that is set.
//
// The helper works in physical pixels, the X server's, whatever the scaling: it is
// per-monitor DPI aware (Wine 8 makes every process so; Wine 10 scales a DPI-unaware
// one as Windows does). What the DPI-unaware program under test sees is asked for
// by name (monitors-unaware, cursor-unaware), and its windows are measured as it
// sees them.

// The DPI calls are Windows 10's; the helper runs only under Wine.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#include <windows.h>

#include <shellscalingapi.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr DWORD PollMs = 5;
constexpr DWORD StartTimeoutMs = 30000;           // the first start in a fresh prefix is slow
constexpr DWORD SettleTimeoutMs = 5000;           // windows reaching their final state, a process ending
constexpr UINT AnswerTimeoutMs = SettleTimeoutMs; // a message the program answers at once
constexpr DWORD HoldTimeoutMs = 2000;             // a move that waits for the program it holds still

constexpr wchar_t AppClassName[] = L"TApplication";
constexpr wchar_t FormClassName[] = L"Tfrm";
constexpr wchar_t TimerClassName[] = L"TPUtilWindow";
// The system's per-thread IME window, and the UI window of Wine 10's built-in IME, made once
// a window of the thread is activated: the system's, not the program's.
constexpr wchar_t ImeClassName[] = L"IME";
constexpr wchar_t ImeUiClassName[] = L"Wine IME";
constexpr wchar_t BoxClassName[] = L"#32770";
constexpr wchar_t Title[] = L"Trevasso";

constexpr LONG_PTR AppStyle = WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr LONG_PTR FormStyle = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr LONG_PTR FormExStyle = WS_EX_CONTROLPARENT | WS_EX_LAYERED;
constexpr ULONG_PTR FormClassStyle = CS_DBLCLKS;
// The system adds WS_CLIPSIBLINGS to every top-level window.
constexpr LONG_PTR TimerStyle = WS_POPUP | WS_CLIPSIBLINGS;
constexpr LONG_PTR TimerExStyle = WS_EX_TOOLWINDOW;
constexpr LONG FormWidth = 120;
constexpr LONG FormHeight = 240;
constexpr LONG FormMaxWidth = 136; // its size constraints, reached when maximised
// Bits that change with the window's state rather than with how it was made.
constexpr LONG_PTR StateStyles = WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_DISABLED;
constexpr int BoxTextId = 0xffff; // the static control that holds a message box's text

std::wstring TrevassoPath;
PROCESS_INFORMATION Trevasso{}; // the one program under test; hProcess null when none

std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (wchar_t c : text)
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return narrow;
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring ClassOf(HWND window)
{
    wchar_t name[256] = L"";
    GetClassNameW(window, name, 256);
    return name;
}

std::wstring TextOf(HWND window)
{
    wchar_t text[512] = L"";
    GetWindowTextW(window, text, 512);
    return text;
}

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM lines)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(monitor, &info);
    const RECT& r = info.rcMonitor;
    std::ostringstream line;
    line << ' ' << r.left << ',' << r.top << ',' << r.right << ',' << r.bottom;
    if (info.dwFlags & MONITORINFOF_PRIMARY)
        line << '*';
    *reinterpret_cast<std::string*>(lines) += line.str();
    return TRUE;
}

// Runs the calls of its scope in a DPI awareness context other than the helper's own.
class DpiContext {
public:
    explicit DpiContext(DPI_AWARENESS_CONTEXT context) : previous_(SetThreadDpiAwarenessContext(context)) {}
    ~DpiContext()
    {
        if (previous_)
            SetThreadDpiAwarenessContext(previous_);
    }
    DpiContext(const DpiContext&) = delete;
    DpiContext& operator=(const DpiContext&) = delete;

private:
    DPI_AWARENESS_CONTEXT previous_;
};

// "ok L,T,R,B* L,T,R,B ...": the primary one marked with a star, in the system's order.
std::string Monitors()
{
    std::string lines;
    EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&lines));
    return "ok" + lines;
}

// The same as a DPI-unaware program such as trevasso.exe gets them: scaled by 96/DPI.
std::string MonitorsUnaware()
{
    const DpiContext unaware(DPI_AWARENESS_CONTEXT_UNAWARE);
    return Monitors();
}

BOOL CALLBACK AddDpi(HMONITOR monitor, HDC, LPRECT, LPARAM line)
{
    UINT x = 0, y = 0;
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)))
        x = 0;
    *reinterpret_cast<std::string*>(line) += " " + std::to_string(x);
    return TRUE;
}

// "ok DPI DPI ...": each monitor's scaling (96 = 100 %), in the order of Monitors.
std::string MonitorDpis()
{
    std::string line;
    EnumDisplayMonitors(nullptr, nullptr, AddDpi, reinterpret_cast<LPARAM>(&line));
    return "ok" + line;
}

// "ok L,T,R,B": the rectangle the cursor is kept inside, the whole desktop when
// nobody confines it. Wine's desktop follows a new monitor layout a moment after
// the processes see the monitors.
std::string CursorClip()
{
    RECT r{};
    GetClipCursor(&r);
    return "ok " + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Gives the primary monitor its own DPI under Wine 10, which otherwise gives every monitor
// LogPixels: Wine keeps each display source's DPI in a volatile cache in the registry,
// which its processes read afresh once the video device map has changed and a new process
// has started. The desktop process writes the cache anew on every layout change, so this
// is redone after each. Answers "ok N", N the sources changed.
std::string PrimaryDpi(DWORD dpi)
{
    constexpr wchar_t VideoKey[] =
        L"System\\CurrentControlSet\\Hardware Profiles\\Current\\System\\CurrentControlSet\\Control\\Video";
    HKEY video = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, VideoKey, 0, KEY_READ, &video) != ERROR_SUCCESS)
        return "fail no display cache (Wine 10's) in the registry";
    int changed = 0;
    wchar_t gpu[256];
    for (DWORD i = 0, size = 256;
         RegEnumKeyExW(video, i, gpu, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i, size = 256) {
        HKEY sources = nullptr;
        if (RegOpenKeyExW(video, (std::wstring(gpu) + L"\\Sources").c_str(), 0, KEY_READ, &sources) != ERROR_SUCCESS)
            continue;
        wchar_t name[256];
        for (DWORD j = 0, length = 256;
             RegEnumKeyExW(sources, j, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
             ++j, length = 256) {
            HKEY source = nullptr;
            if (RegOpenKeyExW(sources, name, 0, KEY_READ | KEY_SET_VALUE, &source) != ERROR_SUCCESS)
                continue;
            DWORD flags = 0, bytes = sizeof flags;
            if (RegQueryValueExW(source, L"StateFlags", nullptr, nullptr, reinterpret_cast<BYTE*>(&flags), &bytes) ==
                    ERROR_SUCCESS &&
                (flags & DISPLAY_DEVICE_PRIMARY_DEVICE) &&
                RegSetValueExW(source, L"Dpi", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi) ==
                    ERROR_SUCCESS)
                ++changed;
            RegCloseKey(source);
        }
        RegCloseKey(sources);
    }
    RegCloseKey(video);
    if (!changed)
        return "fail no primary display source in Wine's display cache";
    // Any value written to the device map tells Wine's processes that the cache has changed.
    HKEY map = nullptr;
    const DWORD now = GetTickCount();
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\VIDEO", 0, KEY_SET_VALUE, &map) != ERROR_SUCCESS ||
        RegSetValueExW(map, L"TrevassoChanged", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&now), sizeof now) !=
            ERROR_SUCCESS) {
        if (map)
            RegCloseKey(map);
        return "fail cannot write the video device map";
    }
    RegCloseKey(map);
    return "ok " + std::to_string(changed);
}

bool Running() { return Trevasso.hProcess && WaitForSingleObject(Trevasso.hProcess, 0) == WAIT_TIMEOUT; }

void Release();

void ForgetProcess()
{
    Release();
    if (!Trevasso.hProcess)
        return;
    if (Running()) {
        TerminateProcess(Trevasso.hProcess, 99);
        WaitForSingleObject(Trevasso.hProcess, SettleTimeoutMs);
    }
    CloseHandle(Trevasso.hProcess);
    CloseHandle(Trevasso.hThread);
    Trevasso = {};
}

struct Windows {
    HWND app = nullptr, form = nullptr, timer = nullptr, box = nullptr;
    std::vector<std::wstring> others; // classes of any further top-level windows
};

BOOL CALLBACK AddWindow(HWND window, LPARAM found)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != Trevasso.dwProcessId)
        return TRUE;
    auto& w = *reinterpret_cast<Windows*>(found);
    const std::wstring name = ClassOf(window);
    if (name == AppClassName && !w.app)
        w.app = window;
    else if (name == FormClassName && !w.form)
        w.form = window;
    else if (name == TimerClassName && !w.timer)
        w.timer = window;
    else if (name == BoxClassName && TextOf(window) == Title && !w.box)
        w.box = window;
    else if (name != ImeClassName && name != ImeUiClassName)
        w.others.push_back(name);
    return TRUE;
}

// The top-level windows of the program under test.
Windows FindWindows()
{
    Windows found;
    if (Trevasso.hProcess)
        EnumWindows(AddWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

// The environment for the program under test: the helper's own, but with
// WINEDEBUG set to E2E_PROGRAM_WINEDEBUG when that is given (the harness counts
// the program's cursor reads in Wine's relay trace, and only the program's).
std::wstring ProgramEnvironment()
{
    wchar_t debug[256] = L"";
    if (!GetEnvironmentVariableW(L"E2E_PROGRAM_WINEDEBUG", debug, 256))
        return {};
    std::wstring block;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry; entry += std::wcslen(entry) + 1)
        if (_wcsnicmp(entry, L"WINEDEBUG=", 10) != 0)
            block.append(entry).push_back(L'\0');
    FreeEnvironmentStringsW(strings);
    block.append(L"WINEDEBUG=").append(debug).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// How the next start fixes the program's DPI awareness before its own code runs, as a
// compatibility setting or whoever starts a program can: a compatibility layer of Windows
// (compat-layer), or system awareness set by the starter (system-aware-launcher). Either
// lasts for one start; "stop" forgets both.
std::wstring NextLayer;
bool NextSystemAware = false;

constexpr wchar_t LayersKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
constexpr wchar_t DesktopKey[] = L"Control Panel\\Desktop";

// The file name the compatibility layers are kept under (Wine 10 looks a program up by it).
std::wstring ProgramFileName()
{
    const std::size_t slash = TrevassoPath.find_last_of(L"\\/");
    return slash == std::wstring::npos ? TrevassoPath : TrevassoPath.substr(slash + 1);
}

bool SetUserValue(const wchar_t* key, const std::wstring& name, DWORD type, const void* data, DWORD bytes)
{
    return RegSetKeyValueW(HKEY_CURRENT_USER, key, name.c_str(), type, data, bytes) == ERROR_SUCCESS;
}

void DeleteUserValue(const wchar_t* key, const std::wstring& name)
{
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name.c_str());
}

// Makes the new, still suspended process system aware before its main thread runs: a thread
// of its own runs SetProcessDPIAware first (user32 lies at the same address in every process),
// and the first thread to run a new process loads its DLLs, so the program's code finds the
// awareness fixed. Wine 8 makes every process per-monitor aware while it loads unless
// DpiScalingVer is set (then it leaves the awareness to the program, as Wine 10 and Windows
// do), so that value is set for the new process's start alone.
std::string MakeSystemAware(HANDLE process)
{
    constexpr DWORD ScalingVersion = 0x1018; // any value but 0
    DWORD present = 0, bytes = sizeof present;
    const bool hadScalingVersion = RegGetValueW(HKEY_CURRENT_USER, DesktopKey, L"DpiScalingVer", RRF_RT_REG_DWORD,
                                                nullptr, &present, &bytes) == ERROR_SUCCESS;
    if (!hadScalingVersion &&
        !SetUserValue(DesktopKey, L"DpiScalingVer", REG_DWORD, &ScalingVersion, sizeof ScalingVersion))
        return "fail cannot write DpiScalingVer";
    const auto setAware = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDPIAware")));
    HANDLE thread = CreateRemoteThread(process, nullptr, 0, setAware, nullptr, 0, nullptr);
    const DWORD error = GetLastError();
    DWORD done = WAIT_FAILED, aware = 0;
    if (thread) {
        done = WaitForSingleObject(thread, StartTimeoutMs);
        GetExitCodeThread(thread, &aware);
        CloseHandle(thread);
    }
    if (!hadScalingVersion)
        DeleteUserValue(DesktopKey, L"DpiScalingVer");
    if (done != WAIT_OBJECT_0)
        return thread ? "fail SetProcessDPIAware did not return in the new process"
                      : "fail CreateRemoteThread error " + std::to_string(error);
    return aware ? "ok" : "fail SetProcessDPIAware failed in the new process";
}

// Starts the program and waits for the end of its start-up (see Start).
std::string StartAndWait(int show, const std::string& words, bool systemAware)
{
    std::wstring commandLine = L"trevasso.exe";
    if (!words.empty())
        commandLine += L" " + Widen(words);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (show >= 0) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = static_cast<WORD>(show);
    }
    std::wstring environment = ProgramEnvironment();
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (systemAware ? CREATE_SUSPENDED : 0);
    if (!CreateProcessW(TrevassoPath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags,
                        environment.empty() ? nullptr : environment.data(), nullptr, &startup, &Trevasso))
        return "fail CreateProcessW error " + std::to_string(GetLastError());
    if (systemAware) {
        const std::string made = MakeSystemAware(Trevasso.hProcess);
        ResumeThread(Trevasso.hThread);
        if (made != "ok")
            return made;
    }
    for (DWORD waited = 0; waited < StartTimeoutMs; waited += PollMs) {
        const Windows w = FindWindows();
        if (w.box)
            return "ok box";
        if (w.app && w.form && w.timer)
            return "ok windows";
        DWORD code = 0;
        if (!Running() && GetExitCodeProcess(Trevasso.hProcess, &code))
            return "ok exited " + std::to_string(code);
        Sleep(PollMs);
    }
    return "fail neither its three windows nor an error box after " + std::to_string(StartTimeoutMs) + " ms";
}

// Starts trevasso.exe with the switch words, shown as a shortcut would ask
// (show < 0: not asked), and waits until its three windows exist ("ok windows"),
// it shows an error box ("ok box") or it ends. The harness then waits for the
// program's ticks: they run in its message loop, after start-up is over. The
// program's path stays out of its command line: a folder named like a switch
// word would change the settings.
std::string Start(int show, const std::string& words)
{
    ForgetProcess();
    const std::wstring layer = std::exchange(NextLayer, std::wstring());
    const bool systemAware = std::exchange(NextSystemAware, false);
    // The program reads its layers as it starts; they are gone again once start-up is over.
    const std::wstring layerValue = L"~ " + layer;
    if (!layer.empty() && !SetUserValue(LayersKey, ProgramFileName(), REG_SZ, layerValue.c_str(),
                                        static_cast<DWORD>((layerValue.size() + 1) * sizeof(wchar_t))))
        return "fail cannot write the compatibility layer";
    std::string answer = StartAndWait(show, words, systemAware);
    if (!layer.empty())
        DeleteUserValue(LayersKey, ProgramFileName());
    return answer;
}

void Expect(std::vector<std::string>& faults, bool holds, const std::string& fault)
{
    if (!holds)
        faults.push_back(fault);
}

std::string Hex(LONG_PTR value)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

void CheckWindow(std::vector<std::string>& faults, const char* name, HWND window, const wchar_t* caption,
                 LONG_PTR style, LONG_PTR exStyle, bool checkExStyle, HWND owner, LONG width, LONG height)
{
    const std::string n = name;
    Expect(faults, TextOf(window) == caption, n + " caption '" + Narrow(TextOf(window)) + "'");
    const LONG_PTR s = GetWindowLongPtrW(window, GWL_STYLE) & ~StateStyles;
    Expect(faults, s == style, n + " style " + Hex(s) + ", want " + Hex(style));
    const LONG_PTR x = GetWindowLongPtrW(window, GWL_EXSTYLE);
    Expect(faults, !checkExStyle || x == exStyle, n + " ex-style " + Hex(x) + ", want " + Hex(exStyle));
    Expect(faults, GetWindow(window, GW_OWNER) == owner, n + " has the wrong owner");
    // A minimised window's rectangle is its icon's, and Wine answers GetWindowPlacement
    // for another process's window with that same rectangle: sizes are checked unminimised.
    if (!IsIconic(window)) {
        RECT r{};
        GetWindowRect(window, &r);
        Expect(faults, r.right - r.left == width && r.bottom - r.top == height,
               n + " size " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top));
    }
}

// The three windows once start-up is over: classes, captions, styles, owner,
// sizes and layered attributes; all hidden, or for a minimised start the
// application window and the form shown minimised. A maximised start leaves the
// form maximised (while hidden) at its largest size. Read once: the harness asks
// after the program's ticks have begun, when start-up is over.
std::string CheckWindows(bool minimised, bool maximised)
{
    // Sizes as the program made them, not as a scaling draws them.
    const DpiContext unaware(DPI_AWARENESS_CONTEXT_UNAWARE);
    std::vector<std::string> faults;
    const Windows w = FindWindows();
    if (!w.app || !w.form || !w.timer)
        return "fail the three windows are not all there";
    for (const std::wstring& other : w.others)
        faults.push_back("unexpected window of class '" + Narrow(other) + "'");
    CheckWindow(faults, "application window", w.app, Title, AppStyle, 0, false, nullptr, 0, 0);
    CheckWindow(faults, "form", w.form, L"", FormStyle, FormExStyle, true, w.app, maximised ? FormMaxWidth : FormWidth,
                FormHeight);
    const ULONG_PTR classStyle = GetClassLongPtrW(w.form, GCL_STYLE);
    Expect(faults, classStyle == FormClassStyle,
           "form class style " + Hex(static_cast<LONG_PTR>(classStyle)) + ", want " +
               Hex(static_cast<LONG_PTR>(FormClassStyle)));
    Expect(faults, !IsZoomed(w.form) == !maximised, maximised ? "form not maximised" : "form maximised");
    CheckWindow(faults, "timer window", w.timer, L"", TimerStyle, TimerExStyle, true, nullptr, 0, 0);

    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD flags = 0;
    const bool layered = GetLayeredWindowAttributes(w.form, &key, &alpha, &flags);
    Expect(faults, layered && key == RGB(255, 255, 255) && alpha == 0 && flags == (LWA_ALPHA | LWA_COLORKEY),
           "form layered attributes key " + Hex(static_cast<LONG_PTR>(key)) + " alpha " + std::to_string(alpha) +
               " flags " + Hex(static_cast<LONG_PTR>(flags)));

    Expect(faults, !IsWindowVisible(w.timer), "timer window visible");
    if (minimised) {
        Expect(faults, IsWindowVisible(w.app) && IsIconic(w.app), "application window not shown minimised");
        Expect(faults, IsWindowVisible(w.form) && IsIconic(w.form), "form not shown minimised");
    } else {
        Expect(faults, !IsWindowVisible(w.app), "application window visible");
        Expect(faults, !IsWindowVisible(w.form), "form visible");
    }
    if (faults.empty())
        return "ok";
    std::string answer = "fail";
    for (const std::string& fault : faults)
        answer += (answer == "fail" ? " " : "; ") + fault;
    return answer;
}

// The DPI awareness a window was made with, as GetWindowDpiAwarenessContext tells it of any
// process's window: unaware, system, per-monitor (v1) or per-monitor-v2.
std::string AwarenessOf(HWND window)
{
    const DPI_AWARENESS_CONTEXT context = GetWindowDpiAwarenessContext(window);
    if (AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
        return "per-monitor-v2";
    switch (GetAwarenessFromDpiAwarenessContext(context)) {
    case DPI_AWARENESS_UNAWARE:
        return "unaware";
    case DPI_AWARENESS_SYSTEM_AWARE:
        return "system";
    case DPI_AWARENESS_PER_MONITOR_AWARE:
        return "per-monitor";
    default:
        return "invalid";
    }
}

// Whether each of the three windows runs with the awareness WANT: its window procedure, the
// timer's one with every tick, runs in the awareness its window was made with. Answers "ok"
// or what each has.
std::string Awareness(const std::string& want)
{
    const Windows w = FindWindows();
    if (!w.app || !w.form || !w.timer)
        return "fail the three windows are not all there";
    const std::string app = AwarenessOf(w.app), form = AwarenessOf(w.form), timer = AwarenessOf(w.timer);
    if (app == want && form == want && timer == want)
        return "ok";
    return "fail application window " + app + ", form " + form + ", timer window " + timer + "; want " + want;
}

std::string Close(const std::string& which)
{
    const Windows w = FindWindows();
    HWND window = which == "app" ? w.app : which == "form" ? w.form : which == "timer" ? w.timer : nullptr;
    if (!window)
        return "fail no " + which + " window";
    PostMessageW(window, WM_CLOSE, 0, 0);
    return "ok";
}

// What a click on the application window's taskbar button sends it.
std::string ClickTaskbarButton()
{
    const HWND app = FindWindows().app;
    if (!app)
        return "fail no application window";
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(app, WM_SYSCOMMAND, SC_RESTORE, 0, SMTO_NORMAL, AnswerTimeoutMs, &result))
        return "fail no answer to SC_RESTORE, error " + std::to_string(GetLastError());
    return "ok";
}

// A log-off as the system does it: the query to the application window and the form,
// each of which must agree, then the end confirmed to the application window. The
// process must then end by itself: Wine's own end of a session (wineboot --end-session)
// ends it afterwards, which would hide a program that does not.
std::string EndSession()
{
    const Windows w = FindWindows();
    if (!w.app || !w.form)
        return "fail the application window and the form are not both there";
    for (const auto& [name, window] : {std::pair{"application window", w.app}, std::pair{"form", w.form}}) {
        DWORD_PTR agreed = 0;
        if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, AnswerTimeoutMs,
                                 &agreed))
            return std::string("fail the ") + name + " did not answer WM_QUERYENDSESSION";
        if (agreed != TRUE)
            return std::string("fail the ") + name + " refused to end the session (" + std::to_string(agreed) + ")";
    }
    // The answer may never come: the program ends while handling it.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(w.app, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, AnswerTimeoutMs, &result);
    return "ok";
}

// Whether MonitorFromPoint, asked as a per-monitor-aware program asks it (the helper is one),
// finds at X,Y the monitor WANT ("L,T,R,B", its physical rectangle) or none ("none").
std::string MonitorFromPointIs(int x, int y, const std::string& want)
{
    const HMONITOR monitor = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONULL);
    std::string got = "none";
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (monitor && GetMonitorInfoW(monitor, &info)) {
        const RECT& r = info.rcMonitor;
        got = std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
              std::to_string(r.bottom);
    }
    if (got == want)
        return "ok";
    return "fail MonitorFromPoint(" + std::to_string(x) + "," + std::to_string(y) + ") finds " + got + ", want " + want;
}

// Waits until the timer's window is destroyed while the process runs on.
std::string TimerGone()
{
    for (DWORD waited = 0; waited < SettleTimeoutMs; waited += PollMs) {
        if (!FindWindows().timer)
            return Running() ? "ok" : "fail the process ended";
        Sleep(PollMs);
    }
    return "fail the timer window is still there";
}

std::string ExitCode(DWORD expected)
{
    if (!Trevasso.hProcess)
        return "fail nothing started";
    if (WaitForSingleObject(Trevasso.hProcess, SettleTimeoutMs) != WAIT_OBJECT_0)
        return "fail still running";
    DWORD code = 0;
    GetExitCodeProcess(Trevasso.hProcess, &code);
    return code == expected ? "ok" : "fail exit code " + std::to_string(code);
}

BOOL CALLBACK FindShownIcon(HWND child, LPARAM found)
{
    const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
    if (ClassOf(child) == L"Static" && (style & SS_TYPEMASK) == SS_ICON && IsWindowVisible(child) &&
        SendMessageW(child, STM_GETICON, 0, 0) != 0)
        *reinterpret_cast<bool*>(found) = true;
    return TRUE;
}

// The error box shown instead of starting: caption, an icon, an OK button and a
// text, which holds WORD when one is given; dismissed with OK. Which icon it shows
// goes unchecked: the icon belongs to the other process. Answers "ok <its text>".
std::string DismissBox(const std::string& word)
{
    const HWND box = FindWindows().box;
    if (!box)
        return "fail no message box";
    std::vector<std::string> faults;
    bool iconShown = false;
    EnumChildWindows(box, FindShownIcon, reinterpret_cast<LPARAM>(&iconShown));
    Expect(faults, iconShown, "no icon");
    Expect(faults, GetDlgItem(box, IDOK) != nullptr, "no OK button");
    Expect(faults, GetDlgItem(box, IDCANCEL) == nullptr, "a Cancel button");
    wchar_t text[512] = L"";
    GetDlgItemTextW(box, BoxTextId, text, 512);
    Expect(faults, text[0] != 0, "no text");
    Expect(faults, Narrow(text).find(word) != std::string::npos,
           "no '" + word + "' in its text '" + Narrow(text) + "'");
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    if (!faults.empty()) {
        std::string answer = "fail";
        for (const std::string& fault : faults)
            answer += " " + fault + ";";
        return answer;
    }
    return "ok " + Narrow(text);
}

// Whether the program's thread stands still for a move (see Move), and whether
// the last move had to let it go before the move was over.
std::atomic<bool> Held{false};
std::atomic<bool> LetGo{false};

void Release()
{
    if (Held.exchange(false))
        ResumeThread(Trevasso.hThread);
}

// The watchdog of a move: a program held still while it holds a lock of Wine's
// (the display devices' mutex, taken when the monitors have changed) would make
// the move wait for it for ever.
VOID CALLBACK LetGoOfProgram(PVOID, BOOLEAN)
{
    if (Held.exchange(false)) {
        ResumeThread(Trevasso.hThread);
        LetGo = true;
    }
}

// Moves the cursor as a mouse does: the X server's pointer first, then what the
// program reads. Wine's SetCursorPos records the new position before it warps the
// X pointer under a pointer grab, and the X server handles the warp later still; a
// program that read the position in between would jump at once, and its own warp
// would then be refused (the pointer is grabbed) or undone by ours, leaving the X
// pointer and Wine's record apart. So the program's thread stands still from before
// the move until "release", which the harness sends once the X server has the
// pointer there. GetThreadContext returns only once the thread has really stopped.
// Answers "ok let go" when the watchdog had to let the program go during the move.
std::string Move(int x, int y)
{
    // Brings this process's view of the monitors up to date while the program runs,
    // so the move itself need not wait for the display devices' mutex.
    GetSystemMetrics(SM_CXVIRTUALSCREEN);
    if (!Held && Running() && SuspendThread(Trevasso.hThread) != static_cast<DWORD>(-1)) {
        Held = true;
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        GetThreadContext(Trevasso.hThread, &context);
    }
    LetGo = false;
    HANDLE watchdog = nullptr;
    if (Held &&
        !CreateTimerQueueTimer(&watchdog, nullptr, LetGoOfProgram, nullptr, HoldTimeoutMs, 0, WT_EXECUTEONLYONCE))
        watchdog = nullptr;
    const bool moved = SetCursorPos(x, y);
    const DWORD error = GetLastError();
    if (watchdog)
        DeleteTimerQueueTimer(nullptr, watchdog, INVALID_HANDLE_VALUE); // waits for a running callback
    if (!moved)
        return "fail SetCursorPos error " + std::to_string(error);
    return LetGo ? "ok let go" : "ok";
}

// Mouse buttons as the harness numbers them (X's numbers): 1 left, 2 middle, 3 right.
struct MouseButton {
    int number;
    int key;
    DWORD down, up;
};
constexpr MouseButton MouseButtons[] = {{1, VK_LBUTTON, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP},
                                        {2, VK_MBUTTON, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP},
                                        {3, VK_RBUTTON, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP}};

// Presses or releases a button as a mouse driver does: input that Wine, like Windows, puts
// into the system's input queue.
std::string Button(int number, bool down)
{
    for (const MouseButton& b : MouseButtons) {
        if (b.number != number)
            continue;
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = down ? b.down : b.up;
        if (SendInput(1, &input, sizeof input) != 1)
            return "fail SendInput error " + std::to_string(GetLastError());
        return "ok";
    }
    return "fail no button " + std::to_string(number);
}

// Moves the cursor by DX, DY as a mouse does: input that Wine, like Windows, moves the
// cursor by, where the system lets it go (across the edges where monitors touch). The X
// server keeps the pointer on the monitors; Wine's record of the cursor does not learn
// where it stopped it, so the harness tells Wine afterwards.
std::string Nudge(int dx, int dy)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    if (SendInput(1, &input, sizeof input) != 1)
        return "fail SendInput error " + std::to_string(GetLastError());
    return "ok";
}

// "ok N ...": the buttons the system has down, as any program asking it would learn.
std::string Buttons()
{
    std::string answer = "ok";
    for (const MouseButton& b : MouseButtons)
        if (GetAsyncKeyState(b.key) & 0x8000)
            answer += " " + std::to_string(b.number);
    return answer;
}

std::string Cursor()
{
    POINT p{};
    GetCursorPos(&p);
    return "ok " + std::to_string(p.x) + " " + std::to_string(p.y);
}

// Where a DPI-unaware program reads the cursor.
std::string CursorUnaware()
{
    const DpiContext unaware(DPI_AWARENESS_CONTEXT_UNAWARE);
    return Cursor();
}

std::string Run(const std::string& line)
{
    std::istringstream in(line);
    std::string command;
    in >> command;
    int a = 0, b = 0;
    if (command == "move" && in >> a >> b)
        return Move(a, b);
    // Nothing else is done while the program stands still.
    Release();
    if (command == "release")
        return "ok";
    if (command == "monitors")
        return Monitors();
    if (command == "monitors-unaware")
        return MonitorsUnaware();
    if (command == "monitor-dpis")
        return MonitorDpis();
    if (command == "cursor")
        return Cursor();
    if (command == "cursor-unaware")
        return CursorUnaware();
    if (command == "clip")
        return CursorClip();
    if (command == "start" || command == "start-minimised" || command == "start-maximised" || command == "start-box") {
        std::string words;
        std::getline(in >> std::ws, words);
        const int show = command == "start-minimised"   ? SW_SHOWMINNOACTIVE
                         : command == "start-maximised" ? SW_SHOWMAXIMIZED
                                                        : -1;
        const std::string answer = Start(show, words);
        const std::string want = command == "start-box" ? "ok box" : "ok windows";
        if (answer == want || answer.rfind("fail", 0) == 0)
            return answer;
        return "fail " + answer.substr(3) + ", want " + want.substr(3);
    }
    if (command == "windows")
        return CheckWindows(false, false);
    if (command == "windows-minimised")
        return CheckWindows(true, false);
    if (command == "windows-maximised")
        return CheckWindows(false, true);
    if (command == "close") {
        std::string which;
        in >> which;
        return Close(which);
    }
    if (command == "awareness") {
        std::string want;
        in >> want;
        return Awareness(want);
    }
    if (command == "click-taskbar-button")
        return ClickTaskbarButton();
    if (command == "end-session")
        return EndSession();
    if (command == "timer-gone")
        return TimerGone();
    if (command == "running")
        return Running() ? "ok" : "fail not running";
    if (command == "exit" && in >> a)
        return ExitCode(static_cast<DWORD>(a));
    if (command == "box") {
        std::string word;
        in >> word;
        return DismissBox(word);
    }
    if (command == "press" && in >> a)
        return Button(a, true);
    if (command == "release" && in >> a)
        return Button(a, false);
    if (command == "buttons")
        return Buttons();
    if (command == "primary-dpi" && in >> a && a > 0)
        return PrimaryDpi(static_cast<DWORD>(a));
    char comma = 0, equals = 0;
    if (command == "nudge" && in >> a >> comma >> b && comma == ',')
        return Nudge(a, b);
    std::string want;
    if (command == "monitor-from-point" && in >> a >> comma >> b >> equals >> want && comma == ',' && equals == '=')
        return MonitorFromPointIs(a, b, want);
    std::string layer;
    if (command == "compat-layer" && in >> layer) {
        NextLayer = Widen(layer);
        return "ok";
    }
    if (command == "system-aware-launcher") {
        NextSystemAware = true;
        return "ok";
    }
    if (command == "stop") {
        ForgetProcess();
        NextLayer.clear();
        NextSystemAware = false;
        return "ok";
    }
    return "fail unknown command: " + line;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // Plain "\n" line ends for the shell on the other side of the pipe.
    _setmode(_fileno(stdout), _O_BINARY);
    // Physical pixels: V1, as Wine 8 refuses PER_MONITOR_AWARE_V2.
    SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    // Questions asked of a new process, each answered on a line of its own.
    bool questions = argc >= 2;
    for (int i = 1; i < argc; ++i) {
        const std::wstring word = argv[i];
        questions = questions && (word == L"monitors" || word == L"monitors-unaware" || word == L"monitor-dpis");
    }
    if (questions) {
        for (int i = 1; i < argc; ++i)
            std::cout << Run(Narrow(argv[i])) << std::endl;
        return 0;
    }
    if (argc != 3 || std::wstring(argv[1]) != L"serve") {
        std::cerr << "usage: e2e_helper monitors|monitors-unaware|monitor-dpis... | e2e_helper serve TREVASSO.EXE"
                  << std::endl;
        return 2;
    }
    TrevassoPath = argv[2];
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            std::cout << Run(line) << std::endl;
    }
    ForgetProcess();
    return 0;
}
