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

# A static library made of every source below the current folder.
# Usage: quorvel_library(name [EXCLUDE regex])
function(quorvel_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "" ${ARGN})
  quorvel_sources(_srcs "${CMAKE_CURRENT_SOURCE_DIR}")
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
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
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
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES)
endfunction()

# QtTest executables: one per *Test.cpp below DIR (each has its own QTEST_MAIN); the other
# .cpp files of DIR are shared helpers compiled into each. Run under the offscreen platform.
# Usage: quorvel_add_qtests(prefix DIR dir LABEL label LIBS libs...)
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
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_MEDIA_BACKEND=gstreamer" TIMEOUT 600)
  endforeach()
endfunction()
