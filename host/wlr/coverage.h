// Where the wlroots host listens: the pixels its surfaces cover. A surface takes the clicks
// over it from whatever lies below, so it covers only the border pixels where the rules can
// carry the pointer and the compositor, pushed on from there, would not leave the monitor by
// itself. Platform-free: the rules (FindJumpTarget) and rectangles only.
#pragma once

#include <cstddef>
#include <vector>

#include "desktop.h"
#include "monitor_list.h"

// A rectangle of covered pixels, all on the monitor `monitor` (its index in the list).
struct CoveredArea {
    std::size_t monitor;
    MonitorRect rect;
};

// Where the compositor puts the pointer pushed from `from`, a pixel of `monitor`, by the unit
// step (dx, dy), as wlroots does (wlr_output_layout_closest_point): onto the monitor holding
// the new point, else the nearest point of any monitor. True when that is `from` itself: the
// pointer is caught there, and only then does the next event come to the surface over it (a
// pointer moved off it leaves it). A tie between the nearest monitors counts as caught,
// whichever the compositor lists first.
bool CompositorKeepsPointer(MonitorList monitors, std::size_t monitor, ScreenPoint from, int dx, int dy) noexcept;

// Whether `pixel` on `monitor` is covered: for some push from it out of the monitor (a unit
// step, diagonals too), the rules find a target when the pointer came from the opposite
// side, and the compositor keeps the pointer caught on the pixel.
bool PixelCovered(const DesktopServices& desktop, MonitorList monitors, std::size_t monitor, ScreenPoint pixel,
                  bool cornersOnly) noexcept;

// Every covered pixel of every monitor, merged into rectangles: runs along a row, then runs
// of equal width in consecutive rows. Sorted by monitor, then top, then left.
std::vector<CoveredArea> CoveredAreas(const DesktopServices& desktop, MonitorList monitors, bool cornersOnly);

// Whether the rules carry the pointer from `pixel` whichever way it came (a corner's diagonal
// probe has no direction test): then the host can jump as the pointer enters, before any push.
// `from` is then a neighbour the tick can be told the pointer came from, `target` where it lands.
bool JumpsWhateverTheArrival(const DesktopServices& desktop, ScreenPoint pixel, bool cornersOnly, ScreenPoint& from,
                             ScreenPoint& target) noexcept;

// The number of pixels the areas cover.
long long CoveredPixelCount(const std::vector<CoveredArea>& areas) noexcept;

// One group of pointer events over the covers, up to its frame, as the host's handler saw it.
struct PointerGroup {
    bool entered;       // the pointer entered a cover in this group
    bool seenBefore;    // it was on the cover at the end of the group before, and did not enter anew
    ScreenPoint before; // where it was then
    ScreenPoint now;    // where it is
    int pushX, pushY;   // the signs of the group's relative motion (0, 0: no push)
};

// Where the tick is to be told the pointer came from; false when the group gives no tick:
// - it entered: only where the rules' answer does not depend on the arrival (the motion that
//   brought it was reported to the surface it left);
// - it was pushed and did not move (the compositor kept it): one step opposite the push;
// - it moved within the cover: from where it was.
bool CameFrom(const DesktopServices& desktop, const PointerGroup& group, bool cornersOnly, ScreenPoint& from) noexcept;
