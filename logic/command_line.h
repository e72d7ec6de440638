// The switch words `corners`, `lag [ms]` and `physical`, read from the whole command line.
#pragma once

#include <cstdint>
#include <string_view>

// What the user is told when the digits after `lag` make a larger number.
constexpr const char* LagTooLargeMessage =
    "The number after \"lag\" is too large. The largest lag accepted is 2147483647 milliseconds.";

// Reads the switch words from the command line (program path included, as the process
// was started, in UTF-16) into the two settings, and sets nothing. Returns false when
// the lag is too large (`lagMilliseconds` is then 0: none).
bool ReadSwitchWords(std::u16string_view commandLine, bool& cornersOnly, std::int32_t& lagMilliseconds);

// The Windows program's word for working in physical pixels (per-monitor DPI awareness);
// it changes no rule, so it is not a setting of its own and the other hosts ignore it.
constexpr char16_t PhysicalWord[] = u"physical";

// Whether WORD (lower-case letters and digits) is in the command line, found as `corners`
// is: in the whole text, program path included, squeezed to its ASCII letters and digits.
bool HasSwitchWord(std::u16string_view commandLine, std::u16string_view word);

// Reads the switch words and hands them to ApplySettings, on every call. Returns false
// when the lag is too large (the lag is then none).
bool ParseCommandLine(std::u16string_view commandLine);
