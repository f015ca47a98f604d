# Helpers that give every subsystem folder the same shape:
#   <folder>/include/<Namespace>/<Class>.h   public headers
#   <folder>/src/**.cpp                       sources (sub-folders allowed)
#   <folder>/tests/*.cpp                      one GoogleTest executable per folder
#   <folder>/tests/fixtures/                  scripts that generate test images at test time
#
# Sources are globbed with CONFIGURE_DEPENDS so adding a file needs no CMake edit.

# Public sample files shared by the team (read-only). Tests skip what they need when absent.
set(_kx_shared_default "${CMAKE_SOURCE_DIR}/../shared/fixtures")
if(NOT EXISTS "${_kx_shared_default}")
  set(_kx_shared_default "/work/shared/fixtures")
endif()
set(KX_SHARED_FIXTURES "${_kx_shared_default}" CACHE PATH "Folder of the public sample files")

# Generated fixtures (card images, camera photos, movie cards) are made once per checkout and
# shared by every build tree of it (Release, sanitizers): see KxTest::generatedFixture.
set(KX_FIXTURE_CACHE "${CMAKE_SOURCE_DIR}/build-fixtures" CACHE PATH "Folder of the generated test fixtures")

# The environment every test program gets besides its own folders (see kx_add_tests).
set(KX_TEST_ENVIRONMENT "KX_SOURCE_DIR=${CMAKE_SOURCE_DIR};KX_SHARED_FIXTURES=${KX_SHARED_FIXTURES};KX_BINARY_DIR=${CMAKE_BINARY_DIR};KX_FIXTURE_CACHE=${KX_FIXTURE_CACHE}")

# kx_add_library(<target> [PUBLIC_DEPS ...] [PRIVATE_DEPS ...] [PUBLIC_INCLUDES ...])
# Builds a static library from src/**.cpp of the current folder. A folder without sources
# yet becomes an interface library so that the tree always configures.
function(kx_add_library target)
  cmake_parse_arguments(ARG "" "" "PUBLIC_DEPS;PRIVATE_DEPS;PUBLIC_INCLUDES" ${ARGN})
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/src/*.c")
  if(_sources)
    add_library(${target} STATIC ${_sources})
    target_include_directories(${target}
      PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include" ${ARG_PUBLIC_INCLUDES}
      PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/include"
                               ${ARG_PUBLIC_INCLUDES})
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC_DEPS})
  endif()
endfunction()

# Test sources all include GoogleTest and much of the standard library; a precompiled header
# per test program saves most of their compile time.
set(KX_TEST_PCH <gtest/gtest.h> <string> <vector> <map> <memory> <sstream> <fstream>
    <filesystem> <cstring> <thread> <chrono> <random> <algorithm>)

# kx_add_tests(<label> LIBS <targets...> [SOURCES <extra sources>])
# One test executable <label>_tests from tests/*.cpp, registered with ctest under the label.
# Tests find their inputs through the environment:
#   KX_SOURCE_DIR      the source tree
#   KX_TEST_SOURCE_DIR this folder's tests/ (fixture scripts live in tests/fixtures)
#   KX_TEST_WORK_DIR   a scratch folder in the build tree for generated images
#   KX_SHARED_FIXTURES the public sample files
#   KX_FIXTURE_CACHE   the generated fixtures of the checkout
function(kx_add_tests label)
  if(NOT KX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT _tests)
    return()
  endif()
  set(_exe ${label}_tests)
  add_executable(${_exe} ${_tests} ${ARG_SOURCES})
  target_precompile_headers(${_exe} PRIVATE ${KX_TEST_PCH})
  target_include_directories(${_exe} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests"
                             "${CMAKE_CURRENT_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests/support")
  target_link_libraries(${_exe} PRIVATE ${ARG_LIBS} kx_testsupport GTest::gtest GTest::gmock
                        GTest::gtest_main Threads::Threads)
  set(_work "${CMAKE_CURRENT_BINARY_DIR}/testwork")
  file(MAKE_DIRECTORY "${_work}")
  add_test(NAME ${label} COMMAND ${_exe} --gtest_color=no WORKING_DIRECTORY "${_work}")
  set_tests_properties(${label} PROPERTIES
    LABELS "${label}"
    TIMEOUT 900
    ENVIRONMENT "${KX_TEST_ENVIRONMENT};KX_TEST_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/tests;KX_TEST_WORK_DIR=${_work}")
endfunction()

# kx_add_test_program(<name> LABELS <labels...> SOURCES <files...> LIBS <targets...>)
# A further test executable for a group that needs its own label (for example the tests
# that compare against The Sleuth Kit), registered the same way as kx_add_tests.
function(kx_add_test_program name)
  if(NOT KX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_precompile_headers(${name} PRIVATE ${KX_TEST_PCH})
  target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests"
                             "${CMAKE_CURRENT_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests/support")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kx_testsupport GTest::gtest GTest::gmock
                        GTest::gtest_main Threads::Threads)
  set(_work "${CMAKE_CURRENT_BINARY_DIR}/testwork-${name}")
  file(MAKE_DIRECTORY "${_work}")
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no WORKING_DIRECTORY "${_work}")
  set_tests_properties(${name} PROPERTIES
    LABELS "${ARG_LABELS}"
    TIMEOUT 900
    ENVIRONMENT "${KX_TEST_ENVIRONMENT};KX_TEST_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/tests;KX_TEST_WORK_DIR=${_work}")
endfunction()
