// The pointer's motion as the X server reports it through its RECORD extension: every core
// MotionNotify device event, with the pointer's root position, whatever window is under the
// pointer and whoever grabs it, and nothing else (no keys, no buttons, no requests).
#pragma once

#include <X11/Xlib.h>

// Opens a second connection and starts recording motion on it, then reads where the pointer
// is with one round trip on `display`. False when the server has no RECORD extension or
// refuses the recording; the program then asks for the position at each motion instead.
bool MotionStreamOpen(Display* display) noexcept;

// The descriptor to wait on: readable when motion has come.
int MotionStreamFd() noexcept;

// Reads every motion that has come, keeping only the latest position for the desktop's
// cursor reads; true when at least one came.
bool MotionStreamRead() noexcept;

// Whether motion read from the connection waits in Xlib's buffer, where poll() cannot see it.
bool MotionStreamQueued() noexcept;

// False once the server ended the recording (another client disabled the context).
bool MotionStreamRecording() noexcept;
