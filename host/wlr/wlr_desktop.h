// The desktop operations over the wlr protocols: the monitors from xdg-output, the pointer
// as the compositor reports it over Trevasso's own surfaces, and placements through a
// virtual pointer. All of it on the one thread of the event loop.
#pragma once

#include <wayland-client.h>

#include <string>

#include "desktop.h"

extern const DesktopServices WlrDesktop;

// Binds the globals after the first round trip of `display`; false, with `missing` naming each
// absent interface, when the compositor lacks one the host needs.
bool WlrDesktopOpen(wl_display* display, std::string& missing);

// After each round of dispatched events: reads the monitors and remakes the surfaces over the
// covered pixels when the layout changed since (outputs added, removed, moved or resized).
void WlrDesktopFollowLayout() noexcept;

// Whether the last tick answered HeldBack: the loop then ticks every millisecond until it did not.
bool WlrDesktopHeldBack() noexcept;

// The tick of the loop's 1 ms timer, while a jump is held back.
void WlrDesktopTimerTick() noexcept;
