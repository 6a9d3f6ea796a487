# One static library per folder: every .cpp under the listed folders, found again at every build.
# FLAT_DIRS are searched without their subfolders; EXCLUDE drops files by name.
function(zq_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;FLAT_DIRS;DEPS;EXTRA_SOURCES;EXCLUDE" ${ARGN})
  set(srcs)
  foreach(d IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.h)
    list(APPEND srcs ${found})
  endforeach()
  foreach(d IN LISTS ARG_FLAT_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.h)
    list(APPEND srcs ${found})
  endforeach()
  foreach(x IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "/${x}$")
  endforeach()
  add_library(${name} STATIC ${srcs} ${ARG_EXTRA_SOURCES})
  if(NOT srcs AND NOT ARG_EXTRA_SOURCES)
    # a subsystem with nothing built yet still links
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# A program the tests start, once per test case or more: linked at a fixed address. A sanitised
# program made position-independent carries close to a million relative relocations (the
# sanitisers' tables of every global and check) that the loader applies at every start, about
# a third of a short test's run; at a fixed address the linker resolves them once. Not for a
# program over Qt: Qt binds its own functions to themselves, and a signal taken by address in a
# program at a fixed address would no longer be the same function as Qt's.
function(zq_test_program name)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_link_options(${name} PRIVATE -no-pie)
  endif()
endfunction()

# One GoogleTest executable per test folder; every .cpp in it is part of the suite.
function(zq_test_suite name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;EXTRA_SOURCES" ${ARGN})
  set(srcs)
  foreach(d IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.h)
    list(APPEND srcs ${found})
  endforeach()
  if(NOT srcs AND NOT ARG_EXTRA_SOURCES)
    return()
  endif()
  add_executable(${name} ${srcs} ${ARG_EXTRA_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ZQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZQ_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT ARG_DEPS MATCHES "Qt6::")
    zq_test_program(${name})
  endif()
  # One value per property: the discovery script splits a list into separate arguments, and
  # the properties after it would be lost (tests/every_test_has_a_time_limit.py checks).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${ZQ_TEST_TIMEOUT}
               ENVIRONMENT QT_QPA_PLATFORM=offscreen
               ENVIRONMENT_MODIFICATION ASAN_OPTIONS=set:detect_leaks=1)
endfunction()
