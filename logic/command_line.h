// The switch words `corners`, `lag [ms]` and `physical`, read from the whole command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings.h"

namespace command_line_detail {

constexpr char LagTooLargeHead[] = "The number after \"lag\" is too large. The largest lag accepted is ";
constexpr char LagTooLargeTail[] = " milliseconds.";

constexpr std::size_t DigitCount(std::int32_t value) noexcept
{
    std::size_t count = 1;
    for (; value >= 10; value /= 10)
        ++count;
    return count;
}

template <std::size_t Size>
struct Text {
    char chars[Size];
};

// The message with MaxLagMilliseconds written out in decimal, made by the compiler, so the
// number the user reads is the limit the parser applies.
constexpr auto LagTooLargeText() noexcept
{
    constexpr std::size_t head = sizeof LagTooLargeHead - 1, digits = DigitCount(MaxLagMilliseconds);
    Text<head + digits + sizeof LagTooLargeTail> text{};
    for (std::size_t i = 0; i < head; ++i)
        text.chars[i] = LagTooLargeHead[i];
    std::int32_t rest = MaxLagMilliseconds;
    for (std::size_t i = head + digits; i > head; --i, rest /= 10)
        text.chars[i - 1] = static_cast<char>('0' + rest % 10);
    for (std::size_t i = 0; i < sizeof LagTooLargeTail; ++i)
        text.chars[head + digits + i] = LagTooLargeTail[i];
    return text;
}

inline constexpr auto LagTooLarge = LagTooLargeText();

} // namespace command_line_detail

// What the user is told when the digits after `lag` make a larger number.
constexpr const char* LagTooLargeMessage = command_line_detail::LagTooLarge.chars;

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

// The command line as Windows hands it over, for a program started with an argument vector:
// the arguments, its path first, joined by single spaces, so the switch words mean what they
// mean on Windows (`lag 2 50` is 250 ms). Bytes are widened one by one; only ASCII letters and
// digits count, and UTF-8 never puts those inside a longer character.
std::u16string JoinedCommandLine(int argc, const char* const* argv);
