// The desktop operations of the cursor logic, answered by Xlib and RandR.
#pragma once

#include <X11/Xlib.h>

#include "desktop.h"

extern const DesktopServices X11Desktop;

// Binds the table to the default screen of `display` and reads its monitors.
void X11DesktopOpen(Display* display) noexcept;

// Reads the monitors again: the active CRTCs, the areas the server keeps the
// pointer in. Call after a RandR change event; handles given out before are void.
void X11DesktopReadMonitors() noexcept;
