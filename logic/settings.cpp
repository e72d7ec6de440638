#include "settings.h"

#include "cursor.h"

bool CornersOnly = CornersOnlyAtStart;
DateTimeDays JumpLag = LagToDays(LagAtStartMilliseconds);

void ApplySettings(bool cornersOnly, std::int32_t lagMilliseconds) noexcept
{
    CornersOnly = cornersOnly;
    JumpLag = LagToDays(lagMilliseconds > 0 ? lagMilliseconds : 0);
    LastJumpTime = 0.0;
}
