// The pointer's motion as the X server reports it through its RECORD extension: every core
// MotionNotify device event, with the pointer's root position, whatever window is under the
// pointer and whoever grabs it, and the program's own QueryPointer and WarpPointer requests,
// in the server's order with the motion; nothing else (no keys, no buttons, no other requests).
#pragma once

#include <X11/Xlib.h>

// Opens a second connection and starts recording motion on it, then reads where the pointer
// is with one round trip on `display`. False when the server has no RECORD extension or
// refuses the recording (having closed all it opened); the program then asks for the position
// at each motion instead.
bool MotionStreamOpen(Display* display) noexcept;

// The descriptor to wait on: readable when motion has come.
int MotionStreamFd() noexcept;

// Reads every motion that has come, keeping only the latest position for the desktop's
// cursor reads; true when at least one came. A motion the server handled before the last
// warp or pointer query the desktop sent is older than what that gave, and is passed over.
bool MotionStreamRead() noexcept;

// False once the server ended the recording (another client disabled the context).
bool MotionStreamRecording() noexcept;

// Frees the context and the pixmap that named this client, and closes the second connection.
void MotionStreamClose() noexcept;
