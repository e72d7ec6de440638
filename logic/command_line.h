// The switch words `corners` and `lag [ms]`, read from the whole command line.
#pragma once

#include <cstdint>
#include <string_view>

// The largest lag accepted: a signed 32-bit count of milliseconds.
constexpr std::int32_t MaxLagMilliseconds = 2147483647;

// Lag used when `lag` is followed by no digit or only zeros.
constexpr std::int32_t DefaultLagMilliseconds = 500;

// What the user is told when the digits after `lag` make a larger number.
constexpr const char* LagTooLargeMessage =
    "The number after \"lag\" is too large. The largest lag accepted is 2147483647 milliseconds.";

// Sets CornersOnly and JumpLag from the command line (program path included, as
// the process was started, in UTF-16) and resets LastJumpTime; all three are
// written on every call. Returns false when the lag is too large (JumpLag is then 0).
bool ParseCommandLine(std::u16string_view commandLine);
