# Every outside library comes from Debian's packages (scripts/deps.sh installs them).
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets PrintSupport DBus Svg Multimedia Test)
find_package(SQLiteCpp REQUIRED)
find_package(pugixml REQUIRED)

find_package(CURL REQUIRED)
# SHA-256 of imported files, computed while they are copied: OpenSSL's runs at copying speed.
find_package(OpenSSL REQUIRED COMPONENTS Crypto SSL)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
# libzip through pkg-config: its CMake package insists on the command-line tools being installed.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# The sound output asks the sound server itself before Qt Multimedia does (see platform/ui/soundserver.h).
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
if(CF_BUILD_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()
if(CF_BUILD_BENCH)
    find_package(benchmark REQUIRED)
endif()
