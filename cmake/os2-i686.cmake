# Cross-compiling the 32-bit OS/2 console program: MinGW-w64's compiler
# makes the COFF objects, Open Watcom's wlink links them into an LX
# executable (wasm assembles its stack segment). The tools come from
# ../shared/os2 (bash ../shared/os2/build.sh .os2-tools):
#   cmake -S . -B build-os2 -DCMAKE_TOOLCHAIN_FILE=cmake/os2-i686.cmake \
#         [-DROMPEEL_OS2_TOOLS=<folder of build.sh>] [-DROMPEEL_WLINK=... -DROMPEEL_WASM=...]
#   cmake --build build-os2          # gives build-os2/RomPeel.exe
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ROMPEEL_OS2_PROGRAM ON)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++)
# The compiler's own test links with MinGW's Windows start-up; only its
# objects are wanted here.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
