// The desktop operations of the cursor logic, answered by Win32.
#pragma once

#include "desktop.h"

extern const DesktopServices Win32Desktop;
