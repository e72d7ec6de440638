# Clang and lld for 32-bit WebAssembly: the GNOME Shell extension's module. No C or C++
# library is linked (-nostdlib): the core needs only headers, and the compiler's
# builtins archive for the 128-bit long double arithmetic of LagToDays.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

find_program(TREVASSO_WASM_CXX NAMES clang++ clang++-14)
find_program(TREVASSO_WASM_LD NAMES wasm-ld wasm-ld-14)
if(NOT TREVASSO_WASM_CXX OR NOT TREVASSO_WASM_LD)
  message(FATAL_ERROR "clang++ and wasm-ld not found. On Debian: scripts/install-deps.sh gnome-build")
endif()
set(CMAKE_CXX_COMPILER ${TREVASSO_WASM_CXX})
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# The compiler check compiles only: there is nothing to link a test program against.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions -fno-rtti")

execute_process(COMMAND ${TREVASSO_WASM_CXX} --target=wasm32-wasi -print-libgcc-file-name
                OUTPUT_VARIABLE TREVASSO_WASM_BUILTINS OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT EXISTS "${TREVASSO_WASM_BUILTINS}")
  message(FATAL_ERROR "The wasm32 builtins of clang (${TREVASSO_WASM_BUILTINS}) are missing. "
                      "On Debian: scripts/install-deps.sh gnome-build")
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -Wl,--no-entry")
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "${TREVASSO_WASM_BUILTINS}")
