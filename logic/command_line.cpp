#include "command_line.h"

#include <cstdint>
#include <string>

#include "cursor.h"
#include "settings.h"

namespace {

// Lower-cases ASCII letters and drops everything but ASCII digits and letters,
// so the switch words run together with their digits and the rest of the text.
std::u16string Squeeze(std::u16string_view text)
{
    std::u16string squeezed;
    squeezed.reserve(text.size());
    for (char16_t c : text) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            squeezed.push_back(c);
    }
    return squeezed;
}

bool Holds(const std::u16string& squeezed, std::u16string_view word) noexcept
{
    return squeezed.find(word) != std::u16string::npos;
}

bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }

// The lag in milliseconds written after the first "lag": 0 without one, the
// word alone's when no digit or only zeros follow. False when it exceeds MaxLagMilliseconds.
bool ReadLag(std::u16string_view text, std::int32_t& lag) noexcept
{
    const std::size_t word = text.find(u"lag");
    if (word == std::u16string_view::npos) {
        lag = 0;
        return true;
    }
    std::int64_t value = 0;
    for (std::size_t i = word + 3; i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > MaxLagMilliseconds)
            return false;
    }
    lag = value == 0 ? LagWordAloneMilliseconds : static_cast<std::int32_t>(value);
    return true;
}

} // namespace

bool ReadSwitchWords(std::u16string_view commandLine, bool& cornersOnly, std::int32_t& lagMilliseconds)
{
    const std::u16string text = Squeeze(commandLine);
    cornersOnly = Holds(text, u"corners");
    const bool lagValid = ReadLag(text, lagMilliseconds);
    if (!lagValid)
        lagMilliseconds = 0;
    return lagValid;
}

bool HasSwitchWord(std::u16string_view commandLine, std::u16string_view word)
{
    return Holds(Squeeze(commandLine), word);
}

bool ParseCommandLine(std::u16string_view commandLine)
{
    bool cornersOnly = false;
    std::int32_t lag = 0;
    const bool lagValid = ReadSwitchWords(commandLine, cornersOnly, lag);
    ApplySettings(cornersOnly, lag);
    return lagValid;
}

std::u16string JoinedCommandLine(int argc, const char* const* argv)
{
    std::u16string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0)
            line.push_back(u' ');
        for (const char* c = argv[i]; *c; ++c)
            line.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    }
    return line;
}
