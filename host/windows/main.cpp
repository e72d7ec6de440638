// Trevasso's invisible host. It makes three hidden top-level windows, in this order.
// The application window carries the title and owns the form, so the form never has a
// taskbar button of its own; it holds the program's one button for the moment the
// windows are shown at start-up, and it takes close requests and the end of the session.
// The form is the main window, shown as the process was asked to show it; layered with
// alpha 0, it is never seen, and its first activation hides both windows for good.
// The timer's message window carries the 1 ms timer whose every tick runs the cursor
// poll; it stands apart from the form, as the program's timer always has, so a close
// request to it alone stops the ticks while the program runs on.
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <exception>
#include <initializer_list>
#include <string>

#include "command_line.h"
#include "cursor.h"
#include "win32_desktop.h"

namespace {

constexpr wchar_t AppTitle[] = L"Trevasso";
constexpr char AppTitleA[] = "Trevasso";

// Other tools and scripts find the windows by these class names: the ones the program
// has always shown, since it was first built on a class library.
constexpr wchar_t AppClassName[] = L"TApplication";
constexpr wchar_t FormClassName[] = L"Tfrm";
constexpr wchar_t TimerClassName[] = L"TPUtilWindow";

constexpr DWORD AppStyle = WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD FormStyle = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr DWORD FormExStyle = WS_EX_CONTROLPARENT | WS_EX_LAYERED;
constexpr DWORD TimerStyle = WS_POPUP;
constexpr DWORD TimerExStyle = WS_EX_TOOLWINDOW;

constexpr int FormWidth = 120;
constexpr int FormHeight = 240;
constexpr int FormMaxWidth = 136;
constexpr int FormMaxHeight = 240;
// White is both the form's background and its transparent colour; with alpha 0
// the form is invisible even in the moment it is shown.
constexpr COLORREF FormColorKey = RGB(255, 255, 255);
constexpr BYTE FormAlpha = 0;

constexpr UINT_PTR TickTimerId = 1;
constexpr UINT TickIntervalMs = 1; // the system applies its own minimum period

HWND AppWindow;
HWND FormWindow;
HWND TimerWindow;
bool FormActivated;

// What reading the switch words found: whether start-up goes on (if not, the message the
// user is shown once the application window exists), and whether `physical` was given. A
// `physical` that cannot take effect stops start-up too.
bool SettingsValid = true;
char SettingsFault[256];
bool PhysicalPixels;

void ShowFault(const char* message) noexcept { MessageBoxA(nullptr, message, AppTitleA, MB_OK | MB_ICONERROR); }

// The handlers keep their names from the program's original class-library form (its
// timer `tim`, its activation event), so the code reads alongside the program's design.
void timTimer() noexcept { CheckCursor(PhysicalPixels ? Win32PhysicalDesktop : Win32Desktop); }

// From here on the program has no visible window and no taskbar button.
void FormActivate() noexcept
{
    ShowWindow(FormWindow, SW_HIDE);
    ShowWindow(AppWindow, SW_HIDE);
}

// Reads the switch words. Reading them copies the command line, the one place where
// memory can run out; that is told to the user as a lag too large is.
void ReadSettings() noexcept
{
    const wchar_t* line = GetCommandLineW();
    try {
        const std::u16string text(line, line + std::wcslen(line));
        SettingsValid = ParseCommandLine(text);
        PhysicalPixels = HasSwitchWord(text, PhysicalWord);
        if (!SettingsValid)
            lstrcpynA(SettingsFault, LagTooLargeMessage, sizeof SettingsFault);
    } catch (const std::exception& e) {
        SettingsValid = false;
        lstrcpynA(SettingsFault, e.what(), sizeof SettingsFault);
    }
}

// A call of a system DLL looked up by name; null where that Windows has none. (Through
// void (*)(), the one function type any other converts from without a warning.)
template <typename Function>
Function LookUp(HMODULE module, const char* name) noexcept
{
    return module ? reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name))) : nullptr;
}

// What the user is told when `physical` cannot take effect: the awareness was fixed before the
// program's own code ran, and no call can change it then.
constexpr char PhysicalRefusedMessage[] =
    "The switch word physical cannot take effect: Trevasso's DPI awareness was fixed before it started, by the "
    "compatibility setting \"Override high DPI scaling behavior\" or by the program that started it. Remove the "
    "setting, or start Trevasso without physical.";
static_assert(sizeof PhysicalRefusedMessage <= sizeof SettingsFault, "the message is shown whole");

// With `physical` the process reads and moves the cursor and asks for monitors in physical
// pixels, where monitors touch as they stand whatever each one's scaling: per-monitor aware,
// v2 where Windows has it (1703 and later), else v1 (8.1), else system aware (Vista), which is
// physical pixels where Windows scales no monitor on its own. Each call is looked up by name, so
// the program still starts where it is missing; and each must come before the first call that
// depends on DPI awareness, the first window among them. Once the awareness is fixed (by a
// compatibility setting, or by whoever started the process) none of them can change it, so the
// awareness is read back: returns whether the process now works in physical pixels.
bool BecomePerMonitorAware() noexcept
{
    using SetContext = BOOL(WINAPI*)(HANDLE);
    using GetContext = HANDLE(WINAPI*)();
    using AwarenessOfContext = int(WINAPI*)(HANDLE);
    using SetAwareness = HRESULT(WINAPI*)(int);
    using GetAwareness = HRESULT(WINAPI*)(HANDLE, int*);
    using SetAware = BOOL(WINAPI*)();
    using IsAware = BOOL(WINAPI*)();
    const auto PerMonitorAwareV2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)); // DPI_AWARENESS_CONTEXT_..._V2
    constexpr DWORD LoadLibrarySearchSystem32 = 0x800; // LOAD_LIBRARY_SEARCH_SYSTEM32, Windows 8 and later
    constexpr int PerMonitorAware = 2;                 // DPI_AWARENESS_PER_MONITOR_AWARE, PROCESS_PER_MONITOR_DPI_AWARE

    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    // Only the system's own shcore.dll (8.1 and later); where it cannot be asked for so, there is none.
    HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LoadLibrarySearchSystem32);
    auto setContext = LookUp<SetContext>(user32, "SetProcessDpiAwarenessContext");
    if (!setContext || !setContext(PerMonitorAwareV2)) {
        if (shcore) {
            if (auto setAwareness = LookUp<SetAwareness>(shcore, "SetProcessDpiAwareness"))
                setAwareness(PerMonitorAware);
        } else if (auto setAware = LookUp<SetAware>(user32, "SetProcessDPIAware")) {
            setAware();
        }
    }

    // The thread's context, which follows the process's (1607 and later).
    auto getContext = LookUp<GetContext>(user32, "GetThreadDpiAwarenessContext");
    auto awarenessOf = LookUp<AwarenessOfContext>(user32, "GetAwarenessFromDpiAwarenessContext");
    if (getContext && awarenessOf)
        return awarenessOf(getContext()) == PerMonitorAware;
    if (auto getAwareness = LookUp<GetAwareness>(shcore, "GetProcessDpiAwareness")) {
        int awareness = 0;
        return SUCCEEDED(getAwareness(nullptr, &awareness)) && awareness == PerMonitorAware;
    }
    // Before Vista nothing scales a program's pixels, and there is nothing to ask.
    auto isAware = LookUp<IsAware>(user32, "IsProcessDPIAware");
    return !isAware || isAware();
}

// The form is shown the way the process was asked to show its main window.
void ShowMainWindows(int showCommand) noexcept
{
    switch (showCommand) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
        ShowWindow(AppWindow, SW_SHOWMINNOACTIVE);
        ShowWindow(FormWindow, SW_SHOWMINNOACTIVE);
        break;
    case SW_SHOWMAXIMIZED:
        ShowWindow(AppWindow, SW_SHOWNOACTIVATE);
        ShowWindow(FormWindow, SW_SHOWMAXIMIZED);
        break;
    default:
        ShowWindow(AppWindow, SW_SHOWNOACTIVATE);
        ShowWindow(FormWindow, SW_SHOWNORMAL);
        break;
    }
}

LRESULT CALLBACK AppWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
    case WM_SYSCOMMAND:
        // A click on the taskbar button after a minimised start: the form is restored
        // and activated, and its activation hides both windows as at any start.
        if ((wParam & 0xFFF0) == SC_RESTORE && FormWindow && !FormActivated) {
            ShowWindow(window, SW_RESTORE);
            ShowWindow(FormWindow, SW_RESTORE);
            if (!FormActivated) // restoring it did not activate it
                SetForegroundWindow(FormWindow);
            return 0;
        }
        break;
    case WM_CLOSE: // ends the loop; the windows are destroyed after it, as on closing the form
        PostQuitMessage(0);
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        // The session is ending and nothing is left to save: exit at once, as the
        // program's class-library application always did.
        if (wParam)
            ExitProcess(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK FormWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && !FormActivated) {
            FormActivated = true;
            FormActivate();
        }
        break;
    case WM_GETMINMAXINFO: {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        limits->ptMaxSize = limits->ptMaxTrackSize = POINT{FormMaxWidth, FormMaxHeight};
        return 0;
    }
    case WM_CLOSE:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A close request here destroys this window and its timer (the default
// handling); the program then runs on without ticks.
LRESULT CALLBACK TimerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_TIMER && wParam == TickTimerId) {
        timTimer();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure, UINT style, HICON icon,
                         HBRUSH background) noexcept
{
    WNDCLASSW wc{};
    wc.style = style;
    wc.lpfnWndProc = procedure;
    wc.hInstance = instance;
    wc.hIcon = icon;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    return RegisterClassW(&wc) != 0;
}

bool RegisterClasses(HINSTANCE instance) noexcept
{
    HICON icon = LoadIconW(instance, L"MAINICON");
    // Plain white, the colour key's white, whatever the colour scheme.
    auto whiteBrush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    return RegisterWindowClass(instance, AppClassName, AppWindowProc, 0, icon, nullptr) &&
           RegisterWindowClass(instance, FormClassName, FormWindowProc, CS_DBLCLKS, icon, whiteBrush) &&
           RegisterWindowClass(instance, TimerClassName, TimerWindowProc, 0, nullptr, nullptr);
}

// Destroys whichever of the three windows exist (a close request may have taken the
// timer's already), the form before its owner, and gives the process's exit code.
int EndRun(int exitCode) noexcept
{
    for (HWND window : {FormWindow, TimerWindow, AppWindow})
        if (IsWindow(window))
            DestroyWindow(window);
    return exitCode;
}

} // namespace

// The default terminate handler prints the demangled type of the exception to
// stderr, which a GUI program does not have; replacing it also leaves the
// demangler (about a third of the executable) out of the link.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
} // namespace __gnu_cxx

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    // The switch words are read before anything else, so that `physical` takes effect before
    // the first window; a fault in them, or a `physical` that cannot take effect, is shown once
    // the application window exists, as always.
    ReadSettings();
    if (PhysicalPixels && !BecomePerMonitorAware() && SettingsValid) {
        SettingsValid = false;
        lstrcpynA(SettingsFault, PhysicalRefusedMessage, sizeof SettingsFault);
    }
    if (!RegisterClasses(instance))
        return 1;
    AppWindow = CreateWindowExW(0, AppClassName, L"", AppStyle, GetSystemMetrics(SM_CXSCREEN) / 2,
                                GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr, nullptr, instance, nullptr);
    if (!AppWindow)
        return 1;

    if (!SettingsValid) {
        ShowFault(SettingsFault);
        return EndRun(1);
    }

    SetWindowTextW(AppWindow, AppTitle);
    FormWindow = CreateWindowExW(FormExStyle, FormClassName, L"", FormStyle, CW_USEDEFAULT, CW_USEDEFAULT, FormWidth,
                                 FormHeight, AppWindow, nullptr, instance, nullptr);
    TimerWindow =
        CreateWindowExW(TimerExStyle, TimerClassName, L"", TimerStyle, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (!FormWindow || !TimerWindow)
        return EndRun(1);
    SetLayeredWindowAttributes(FormWindow, FormColorKey, FormAlpha, LWA_ALPHA | LWA_COLORKEY);
    SetTimer(TimerWindow, TickTimerId, TickIntervalMs, nullptr);

    ShowMainWindows(showCommand);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    return EndRun(static_cast<int>(message.wParam));
}
