// After start-up the timer ticks allocate nothing: this binary replaces the
// global allocation functions with counting ones and runs ticks of every kind.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "case_name.h"
#include "command_line.h"
#include "cursor.h"
#include "simulated_desktop.h"

namespace {

// Counted only while a test has switched counting on, so GoogleTest's own
// allocations around the ticks do not count.
bool Counting = false;
long Allocations = 0;

void* Allocate(std::size_t size)
{
    if (Counting)
        ++Allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (Counting)
        ++Allocations;
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded == 0 ? align : rounded))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return AllocateAligned(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept
{
    return operator new(size, alignment, tag);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Switches counting on for its lifetime.
struct CountAllocations {
    CountAllocations()
    {
        Allocations = 0;
        Counting = true;
    }
    ~CountAllocations() { Counting = false; }
};

// The counter must see what `new` does in this binary, or a zero below proves nothing.
TEST(Allocation, ReplacedOperatorNewIsCounted)
{
    long seen = 0;
    {
        CountAllocations counting;
        auto* one = new int(1);
        auto* many = new int[3]{};
        std::vector<int> grown(100);
        delete one;
        delete[] many;
        seen = Allocations;
    }
    EXPECT_EQ(seen, 3);
}

struct StartUp {
    const char* name;
    std::u16string_view commandLine;
};

std::ostream& operator<<(std::ostream& out, const StartUp& s) { return out << s.name; }

class TicksAfterStartUp : public testing::TestWithParam<StartUp> {};

// Left monitor, one to its right, one diagonally above that (a corner neighbour).
TEST_P(TicksAfterStartUp, AllocateNothing)
{
    ASSERT_TRUE(ParseCommandLine(GetParam().commandLine));
    LastPos = {0, 0};
    SimulatedDesktop desktop{{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}, {3840, -1080, 5760, 0}};
    const DesktopServices services = desktop.Services();

    // Where the mouse puts the cursor before each tick; a row with the
    // previous row's position again makes an idle tick.
    const ScreenPoint road[] = {
        {800, 500},   {800, 500},                // moving inside, then idle
        {1915, 500},  {1919, 500},  {1919, 500}, // towards the right edge: jump (or withheld), idle
        {1920, 501},  {1925, 501},               // back along the seam, then inside the right monitor
        {3835, 4},    {3839, 0},    {3839, 0},   // top-right corner of the right monitor: diagonal jump
        {5000, -500}, {3840, -500},              // inside the upper monitor, its left edge
        {-50, -50},   {0, 0},                    // on no monitor, then the top-left corner of the left one
        {0, 1079},    {1919, 1079},              // corners without a neighbour
    };

    const auto runRoad = [&] {
        for (int lap = 0; lap < 200; ++lap)
            for (const ScreenPoint p : road) {
                desktop.cursor = p;
                CheckCursor(services);
                desktop.now += 1.0 / (24 * 60 * 60 * 1000); // one millisecond per tick
            }
        desktop.cursorReadFails = true;
        CheckCursor(services);
        desktop.cursorReadFails = false;
        desktop.rectReadFails = true;
        desktop.cursor = {1919, 700};
        CheckCursor(services);
        desktop.rectReadFails = false;
    };

    long allocations = 0;
    {
        CountAllocations counting;
        runRoad();
        allocations = Allocations;
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(desktop.moves, 0) << "the road must include jumps";
}

const StartUp StartUps[] = {
    {"NoSwitches", u"\"C:\\Program Files\\Trevasso\\trevasso.exe\""},
    {"Corners", u"trevasso.exe corners"},
    {"Lag", u"trevasso.exe -lag 2"},
    {"CornersAndDefaultLag", u"trevasso.exe /corners /lag"},
};

INSTANTIATE_TEST_SUITE_P(Allocation, TicksAfterStartUp, testing::ValuesIn(StartUps), CaseName{});

} // namespace
