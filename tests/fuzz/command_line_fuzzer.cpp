// Arbitrary UTF-16 command lines: the parser must not crash, never yields a
// negative lag, and refuses only a lag too large to be a 32-bit millisecond count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "command_line.h"
#include "cursor.h"
#include "datetime.h"

namespace {

void Require(bool holds)
{
    if (!holds)
        std::abort();
}

// An over-long lag needs "lag" (in any case) somewhere and ten or more digits.
bool CouldHoldTooLargeLag(std::u16string_view text)
{
    int digits = 0;
    for (char16_t c : text)
        digits += c >= u'0' && c <= u'9';
    std::u16string letters;
    for (char16_t c : text)
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
            letters.push_back(static_cast<char16_t>(c | 0x20));
    return digits >= 10 && letters.find(u"lag") != std::u16string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);

    LastJumpTime = 1.0;
    const bool valid = ParseCommandLine(text);

    Require(JumpLag >= 0.0);
    Require(JumpLag <= LagToDays(MaxLagMilliseconds));
    Require(LastJumpTime == 0.0);
    if (!valid)
        Require(JumpLag == 0.0 && CouldHoldTooLargeLag(text));
    return 0;
}
