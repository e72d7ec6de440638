// The least a 1 ms cursor poll can cost: one hidden window, one 1 ms timer,
// one GetCursorPos per tick and nothing else. Trevasso's idle CPU time is
// compared with this program's under the same desktop. Ends on WM_CLOSE.
#include <windows.h>

namespace {

constexpr wchar_t ClassName[] = L"TrevassoBareTimer";
constexpr UINT_PTR TickTimerId = 1;
constexpr UINT TickIntervalMs = 1;

// Written on every tick so the cursor read cannot be left out.
volatile LONG LastX;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam == TickTimerId) {
            POINT p;
            GetCursorPos(&p);
            LastX = p.x;
            return 0;
        }
        break;
    case WM_CLOSE:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = ClassName;
    if (!RegisterClassW(&wc))
        return 1;
    // Like Trevasso's timer window: a pop-up tool window that is never shown.
    HWND window =
        CreateWindowExW(WS_EX_TOOLWINDOW, ClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (!window || !SetTimer(window, TickTimerId, TickIntervalMs, nullptr))
        return 1;

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
