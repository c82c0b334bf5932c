# Helpers shared by every target: warnings, source globbing and test registration.

# Per-target warnings; the project builds clean with them.
function(quorvel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()

# Collects the .cpp files below DIR (recursively) into OUT.
function(quorvel_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# A static library made of every source below the current folder, or below the folders DIRS
# (relative to it). The library publishes only its own folders: sources include headers
# relative to src/ ("kernel/mp3/CMP3Info.h"), and through this library its users see those
# folders and nothing else of src/ (each published folder is a link in an include root of the
# library's own in the build tree). What a layer may include is then what it links.
# Usage: quorvel_library(name [DIRS dir...] [EXCLUDE regex])
function(quorvel_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DIRS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS ".")
  endif()
  set(_root "${CMAKE_BINARY_DIR}/published/${name}")
  set(_srcs)
  foreach(_dir ${ARG_DIRS})
    get_filename_component(_abs "${CMAKE_CURRENT_SOURCE_DIR}/${_dir}" ABSOLUTE)
    quorvel_sources(_found "${_abs}")
    list(APPEND _srcs ${_found})
    file(RELATIVE_PATH _rel "${PROJECT_SOURCE_DIR}/src" "${_abs}")
    get_filename_component(_parent "${_root}/${_rel}" DIRECTORY)
    file(MAKE_DIRECTORY "${_parent}")
    if(NOT IS_SYMLINK "${_root}/${_rel}")
      file(CREATE_LINK "${_abs}" "${_root}/${_rel}" SYMBOLIC)
    endif()
  endforeach()
  if(ARG_EXCLUDE)
    list(FILTER _srcs EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT _srcs)
    # A layer that has no code yet still builds, so that its users can link it.
    set(_empty "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${_empty}" "")
    set(_srcs "${_empty}")
  endif()
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC "${_root}")
  quorvel_warnings(${name})
endfunction()

# One GoogleTest executable made of every test source below DIR, registered with ctest.
# Usage: quorvel_add_test(name DIR dir LABEL label LIBS libs...)
function(quorvel_add_test name)
  cmake_parse_arguments(ARG "" "DIR;LABEL" "LIBS" ${ARGN})
  quorvel_sources(_srcs "${ARG_DIR}")
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  quorvel_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} quorvel_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  add_dependencies(${name} quorvel_fixtures)
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
    PROPERTIES LABELS ${ARG_LABEL}
      ENVIRONMENT "XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state"
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES)
endfunction()

# QtTest executables: one per *Test.cpp below DIR (each has its own QTEST_MAIN); the other
# .cpp files of DIR are shared helpers compiled into each. Run under the offscreen platform.
# Usage: quorvel_add_qtests(prefix DIR dir LABEL label LIBS libs...)
# Tests keep the program's per-user state folder in the build tree, not in the home folder.
function(quorvel_add_qtests prefix)
  cmake_parse_arguments(ARG "" "DIR;LABEL" "LIBS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS "${ARG_DIR}/*Test.cpp")
  file(GLOB _all CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
  set(_helpers ${_all})
  if(_tests)
    list(REMOVE_ITEM _helpers ${_tests})
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL gui)
  endif()
  foreach(_src ${_tests})
    get_filename_component(_name "${_src}" NAME_WE)
    set(_exe ${prefix}_${_name})
    add_executable(${_exe} "${_src}" ${_helpers})
    set_target_properties(${_exe} PROPERTIES AUTOMOC ON)
    quorvel_warnings(${_exe})
    target_include_directories(${_exe} PRIVATE "${ARG_DIR}")
    target_link_libraries(${_exe} PRIVATE ${ARG_LIBS} quorvel_testsupport Qt6::Test)
    add_dependencies(${_exe} quorvel_fixtures)
    add_test(NAME ${prefix}.${_name} COMMAND ${_exe} WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
    set_tests_properties(${prefix}.${_name} PROPERTIES LABELS ${ARG_LABEL}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_MEDIA_BACKEND=gstreamer;XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state"
      TIMEOUT 600)
  endforeach()
endfunction()
