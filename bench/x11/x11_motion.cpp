// The X11 benchmarks' mouse: XTest relative motion, as a mouse makes it.
//   x11_motion moves N        N moves of one pixel to and fro, one a millisecond
//   x11_motion react N        N times: one move onto the corner of the bottom row
//                             of 1920x1080+0+0, beside 1920x1080+1920+1080, and the
//                             time until the pointer arrives on 1920,1080; prints
//                             the median, the 95th percentile and the misses in us
// Build: g++ -O2 x11_motion.cpp -lXtst -lX11
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

long long NowNs() noexcept
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

void SleepUntil(long long ns) noexcept
{
    const timespec t{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

void Move(Display* display, int dx, int dy) noexcept
{
    XTestFakeRelativeMotionEvent(display, dx, dy, CurrentTime);
    XFlush(display);
}

// Paced like a 1000 Hz mouse, so every move is an event of its own for the program.
int Moves(Display* display, int count)
{
    Window root = DefaultRootWindow(display);
    XWarpPointer(display, None, root, 0, 0, 0, 0, 960, 540);
    XSync(display, False);
    long long next = NowNs();
    for (int i = 0; i < count; ++i) {
        Move(display, i % 2 ? -1 : 1, 0);
        XSync(display, False);
        next += 1000000;
        SleepUntil(next);
    }
    return 0;
}

// Waits for the root window's motion event that reports the pointer at x,y; the
// time of its arrival in ns, or -1 after a second.
long long AwaitPointerAt(Display* display, int x, int y)
{
    const long long fuse = NowNs() + 1000000000LL;
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MotionNotify && event.xmotion.x_root == x && event.xmotion.y_root == y)
                return NowNs();
        }
        const long long left = fuse - NowNs();
        if (left <= 0)
            return -1;
        pollfd wait{ConnectionNumber(display), POLLIN, 0};
        poll(&wait, 1, static_cast<int>(left / 1000000 + 1));
    }
}

int React(Display* display, int count)
{
    Window root = DefaultRootWindow(display);
    // A warp, the program's one included, reaches the root window as pointer motion.
    XSelectInput(display, root, PointerMotionMask);
    std::vector<long long> times;
    int misses = 0;
    for (int i = 0; i < count; ++i) {
        // The warp makes no raw motion, so the program is asleep when the move comes.
        XWarpPointer(display, None, root, 0, 0, 0, 0, 1918, 1079);
        XSync(display, True);
        SleepUntil(NowNs() + 5000000);
        const long long start = NowNs();
        Move(display, 1, 0);
        const long long arrival = AwaitPointerAt(display, 1920, 1080);
        if (arrival < 0)
            ++misses;
        else
            times.push_back(arrival - start);
    }
    std::sort(times.begin(), times.end());
    if (times.empty()) {
        std::printf("- - %d\n", misses);
        return 1;
    }
    const auto at = [&](double q) { return times[static_cast<size_t>(q * static_cast<double>(times.size() - 1))]; };
    std::printf("%.0f %.0f %d\n", static_cast<double>(at(0.5)) / 1000.0, static_cast<double>(at(0.95)) / 1000.0,
                misses);
    return misses ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: x11_motion moves|react N\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x11_motion: no X display\n");
        return 2;
    }
    const int count = std::atoi(argv[2]);
    const int status = std::strcmp(argv[1], "moves") == 0 ? Moves(display, count) : React(display, count);
    XCloseDisplay(display);
    return status;
}
