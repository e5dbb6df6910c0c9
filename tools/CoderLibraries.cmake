# The audio libraries of the companion coders, as global imported targets, so the tools, their tests and
# the benchmark share one lookup whichever folder CMake reaches first.
include_guard(GLOBAL)

find_package(PkgConfig REQUIRED)
pkg_check_modules(L3_SNDFILE REQUIRED IMPORTED_TARGET GLOBAL sndfile)
pkg_check_modules(L3_MPG123 REQUIRED IMPORTED_TARGET GLOBAL libmpg123)

# Debian's libmp3lame ships no pkg-config file.
find_path(L3_LAME_INCLUDE_DIR lame/lame.h REQUIRED)
find_library(L3_LAME_LIBRARY mp3lame REQUIRED)
add_library(L3::mp3lame UNKNOWN IMPORTED GLOBAL)
set_target_properties(L3::mp3lame PROPERTIES IMPORTED_LOCATION ${L3_LAME_LIBRARY}
                                             INTERFACE_INCLUDE_DIRECTORIES ${L3_LAME_INCLUDE_DIR})
add_library(L3::sndfile ALIAS PkgConfig::L3_SNDFILE)
add_library(L3::mpg123 ALIAS PkgConfig::L3_MPG123)
