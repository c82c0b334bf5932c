# Finds the system libraries (Debian packages; scripts/install-deps installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS filesystem system thread date_time chrono)

pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(CUE REQUIRED IMPORTED_TARGET libcue)
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)

# id3lib ships no pkg-config file.
find_path(ID3_INCLUDE_DIR id3/tag.h REQUIRED)
find_library(ID3_LIBRARY id3 REQUIRED)
add_library(quorvel_id3 INTERFACE)
target_include_directories(quorvel_id3 INTERFACE ${ID3_INCLUDE_DIR})
target_link_libraries(quorvel_id3 INTERFACE ${ID3_LIBRARY} PkgConfig::ZLIB)

# libfaad ships no pkg-config file on Debian 12.
find_path(FAAD_INCLUDE_DIR neaacdec.h REQUIRED)
find_library(FAAD_LIBRARY faad REQUIRED)
add_library(quorvel_faad INTERFACE)
target_include_directories(quorvel_faad INTERFACE ${FAAD_INCLUDE_DIR})
target_link_libraries(quorvel_faad INTERFACE ${FAAD_LIBRARY})

if(QUORVEL_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
