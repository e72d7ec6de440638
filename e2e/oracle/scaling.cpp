#include "scaling.h"

namespace {

// a * b / c for c > 0, rounded half away from zero: Wine's muldiv.
std::int64_t MulDiv(std::int64_t a, std::int64_t b, std::int64_t c) noexcept
{
    const std::int64_t product = a * b;
    return product >= 0 ? (product + c / 2) / c : -((-product + c / 2) / c);
}

} // namespace

std::int64_t ToLogical(std::int64_t physical, int dpi) noexcept { return MulDiv(physical, UnscaledDpi, dpi); }

std::int64_t ToPhysical(std::int64_t logical, int dpi) noexcept
{
    return MulDiv(MulDiv(logical, 2 * dpi, UnscaledDpi), dpi, 2 * dpi);
}
