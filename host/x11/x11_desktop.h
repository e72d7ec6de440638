// The desktop operations of the cursor logic, answered by Xlib and RandR.
#pragma once

#include <X11/Xlib.h>

#include "desktop.h"

extern const DesktopServices X11Desktop;

// Binds the table to the default screen of `display` and reads its monitors.
void X11DesktopOpen(Display* display) noexcept;

// The position the cursor reads give from now on: the latest the motion stream reported
// (off the default screen: unreadable). Until the first call each read asks the server.
void X11DesktopPointerAt(ScreenPoint position, bool onScreen) noexcept;

// Asks the server where the pointer is (one round trip) and keeps that as above: at start,
// and after a layout change, which moves the pointer itself.
void X11DesktopAskPointer() noexcept;

// Back to asking the server at each cursor read, as before the first X11DesktopPointerAt.
void X11DesktopAskAtEachRead() noexcept;

// How many QueryPointer and WarpPointer requests the table has sent so far, each of which
// fixes where the pointer is as of the moment the server handles it.
unsigned long X11DesktopPointerRequests() noexcept;

// Reads the monitors again: the active CRTCs, the areas the server keeps the
// pointer in. Call after a RandR change event; handles given out before are void.
void X11DesktopReadMonitors() noexcept;
