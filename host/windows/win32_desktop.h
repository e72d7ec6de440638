// The desktop operations of the cursor logic, answered by Win32.
#pragma once

#include "desktop.h"

extern const DesktopServices Win32Desktop;
// The same for a per-monitor-aware process (the switch word `physical`), whose monitor
// lookups work in physical pixels also under Wine 10 at different scalings.
extern const DesktopServices Win32PhysicalDesktop;
