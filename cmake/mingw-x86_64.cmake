# 64-bit Windows, the build that runs under Wine on these machines.
set(TREVASSO_MINGW_TRIPLET x86_64-w64-mingw32)
set(TREVASSO_MINGW_ARCH AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
