# 32-bit Windows, the release users get.
set(TREVASSO_MINGW_TRIPLET i686-w64-mingw32)
set(TREVASSO_MINGW_ARCH x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
