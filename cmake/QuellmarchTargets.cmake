# Shared target helpers. Every library of the layout is declared with qm_add_library and every
# test program with qm_add_test, so flags and test discovery stay in one place.

# A target only the suites use (a test program, a stand-in the suites start) is left out of the
# default build when BUILD_TESTING is OFF; it stays declared, so rules that name it still hold.
function(qm_exclude_without_testing)
  if(NOT BUILD_TESTING)
    set_target_properties(${ARGN} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endfunction()

# Test programs labelled "threaded" are also built and run under ThreadSanitizer.
add_custom_target(threaded_tests)

# GoogleTest and the standard headers most suites include, parsed once for every test program
# instead of once per test file (the larger part of a test file's compile time). The test targets
# reuse this header, so their compile flags and definitions must stay those set here.
set(qm_test_pch_source ${PROJECT_BINARY_DIR}/qm_test_pch.cc)
if(NOT EXISTS ${qm_test_pch_source})
  file(WRITE ${qm_test_pch_source} "// Carries the precompiled header shared by the test programs.\n")
endif()
add_library(qm_test_pch OBJECT ${qm_test_pch_source})
qm_exclude_without_testing(qm_test_pch)
target_link_libraries(qm_test_pch PRIVATE GTest::gmock GTest::gtest Threads::Threads)
target_compile_definitions(qm_test_pch PRIVATE QM_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                               QM_BINARY_DIR="${PROJECT_BINARY_DIR}")
# Cairo's and Pango's flags bring -pthread (and with it _REENTRANT); GCC refuses a precompiled
# header made without a macro the compile defines, so every test program compiles with it.
target_compile_options(qm_test_pch PRIVATE -pthread)
target_precompile_headers(qm_test_pch PRIVATE
  <gtest/gtest.h>
  <atomic>
  <chrono>
  <filesystem>
  <fstream>
  <functional>
  <map>
  <memory>
  <mutex>
  <string>
  <thread>
  <vector>)

# Every test program says where it waits when it hangs (testing/runner/hang_report.cc): compiled
# once, linked into each.
add_library(qm_test_hang_report OBJECT ${PROJECT_SOURCE_DIR}/testing/runner/hang_report.cc)
qm_exclude_without_testing(qm_test_hang_report)
target_link_libraries(qm_test_hang_report PRIVATE GTest::gtest Threads::Threads)
target_compile_options(qm_test_hang_report PRIVATE -pthread)

# The standard headers the program's own files include most, parsed once for every library
# instead of once per file: with the sanitizers' flags, parsing them is a good part of a small
# file's compile time. -pthread as above: some libraries get it from Cairo's and Pango's flags,
# so every library compiles with it.
set(qm_lib_pch_source ${PROJECT_BINARY_DIR}/qm_lib_pch.cc)
if(NOT EXISTS ${qm_lib_pch_source})
  file(WRITE ${qm_lib_pch_source} "// Carries the precompiled header shared by the libraries.\n")
endif()
add_library(qm_lib_pch OBJECT ${qm_lib_pch_source})
target_compile_options(qm_lib_pch PRIVATE -pthread)
target_precompile_headers(qm_lib_pch PRIVATE
  <algorithm>
  <atomic>
  <chrono>
  <cstdint>
  <functional>
  <map>
  <memory>
  <mutex>
  <string>
  <thread>
  <unordered_map>
  <vector>)

# qm_add_library(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
function(qm_add_library name)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_PUBLIC_LIBS} PRIVATE ${L_PRIVATE_LIBS})
  target_compile_options(${name} PRIVATE -pthread)
  target_precompile_headers(${name} REUSE_FROM qm_lib_pch)
endfunction()

# qm_add_bench(NAME SOURCES ... [LIBS ...])
# A benchmark program beside a folder's code; left out when QM_BUILD_BENCH is off (sanitizer builds).
function(qm_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT (QM_BUILD_BENCH AND BUILD_TESTING))
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${B_LIBS})
endfunction()

# Every test's environment, and so that of the launchers it starts. The launcher wants 4 GiB free
# before an update or an install, whatever the game's size: the suites' stand-in games are small,
# and a disk that the builds themselves have nearly filled must not stop them. Tests of the
# shortage itself stand in their own measurement.
set(QM_TEST_ENVIRONMENT "QM_ASSUMED_FREE_BYTES=1099511627776")

# qm_add_test(NAME SOURCES ... [LIBS ...] [LABELS ...])
# LABELS: "threaded" (also run under TSan), "x11" (needs DISPLAY), "network" (starts local servers).
function(qm_add_test name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  qm_exclude_without_testing(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main
                                        Threads::Threads qm_test_hang_report)
  target_compile_definitions(${name} PRIVATE QM_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             QM_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_compile_options(${name} PRIVATE -pthread)
  target_precompile_headers(${name} REUSE_FROM qm_test_pch)
  # Test discovery writes the label list unquoted, so a second label would be read as a property
  # name. One joined label keeps them all; `ctest -L` matches labels as regular expressions.
  list(JOIN T_LABELS "-" label)
  if(label STREQUAL "")
    set(label "plain")
  endif()
  # RESOURCE_LOCK: tests that share something outside themselves (a wine prefix) run one at a time.
  set(lock)
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name}
                       PROPERTIES LABELS "${label}" ENVIRONMENT "${QM_TEST_ENVIRONMENT}" ${lock}
                       DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST)
  if("threaded" IN_LIST T_LABELS)
    add_dependencies(threaded_tests ${name})
  endif()
endfunction()

# Windows programs run by the game's runner (wine) inside the game's prefix, built by the MinGW-w64
# cross compiler with its own Windows headers and nothing else. Without the compiler they, and
# the suites that need them, are left out; without wine the suites that run them are left out.
find_program(QM_MINGW_CXX x86_64-w64-mingw32-g++)
find_program(QM_WINE wine)
find_program(QM_WINESERVER wineserver)

# qm_add_windows_program(NAME OUTPUT FILE SOURCES ... [DEPENDS HEADER...] [LIBS WINDOWS_LIB...])
# A static console program: it needs no MinGW DLLs in the prefix, and its stdin and stdout are the
# Unix descriptors it was started with.
function(qm_add_windows_program name)
  cmake_parse_arguments(W "" "OUTPUT" "SOURCES;DEPENDS;LIBS" ${ARGN})
  if(NOT QM_MINGW_CXX)
    return()
  endif()
  set(sources)
  set(libs)
  foreach(lib ${W_LIBS})
    list(APPEND libs -l${lib})
  endforeach()
  foreach(source ${W_SOURCES})
    list(APPEND sources ${CMAKE_CURRENT_SOURCE_DIR}/${source})
  endforeach()
  add_custom_command(OUTPUT ${W_OUTPUT}
    COMMAND ${QM_MINGW_CXX} -std=c++17 -O2 -static -Wall -Wextra -Werror
            -I${PROJECT_SOURCE_DIR} ${sources} -o ${W_OUTPUT} ${libs}
    DEPENDS ${sources} ${W_DEPENDS}
    COMMENT "Building the Windows program ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${W_OUTPUT})
endfunction()
