# Shared target helpers. Every library of the layout is declared with qm_add_library and every
# test program with qm_add_test, so flags and test discovery stay in one place.

# Test programs labelled "threaded" are also built and run under ThreadSanitizer.
add_custom_target(threaded_tests)

# qm_add_library(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
function(qm_add_library name)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_PUBLIC_LIBS} PRIVATE ${L_PRIVATE_LIBS})
endfunction()

# qm_add_test(NAME SOURCES ... [LIBS ...] [LABELS ...])
# LABELS: "threaded" (also run under TSan), "x11" (needs DISPLAY), "network" (starts local servers).
function(qm_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main
                                        Threads::Threads)
  target_compile_definitions(${name} PRIVATE QM_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             QM_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Test discovery writes the label list unquoted, so a second label would be read as a property
  # name. One joined label keeps them all; `ctest -L` matches labels as regular expressions.
  list(JOIN T_LABELS "-" label)
  if(label STREQUAL "")
    set(label "plain")
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS "${label}" DISCOVERY_TIMEOUT 120
                       DISCOVERY_MODE PRE_TEST)
  if("threaded" IN_LIST T_LABELS)
    add_dependencies(threaded_tests ${name})
  endif()
endfunction()
