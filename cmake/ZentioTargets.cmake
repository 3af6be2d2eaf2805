# Shared build settings for every target of the project.

function(zentio_apply_sanitizer)
  if(ZENTIO_SANITIZE STREQUAL "address")
    set(flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  elseif(ZENTIO_SANITIZE STREQUAL "thread")
    set(flags -fsanitize=thread -fno-omit-frame-pointer)
  elseif(NOT ZENTIO_SANITIZE STREQUAL "")
    message(FATAL_ERROR "ZENTIO_SANITIZE must be empty, address or thread")
  else()
    return()
  endif()
  # Line tables only, which is all a sanitizer's report needs. The test suite
  # under ASan + UBSan at -O0: instrumented C++ is slowest to optimise (a test
  # file compiles four times as long at -O2 -g), and ASan finds as much there.
  # TSan, and the fuzzers, which want executions per second, at -O1.
  if(ZENTIO_SANITIZE STREQUAL "address" AND NOT ZENTIO_BUILD_FUZZERS)
    add_compile_options(${flags} -O0 -g1)
  else()
    add_compile_options(${flags} -O1 -g1)
  endif()
  add_link_options(${flags})
  if(ZENTIO_SANITIZE STREQUAL "address")
    add_library(zentio_leak_suppressions INTERFACE)
    target_sources(zentio_leak_suppressions INTERFACE ${PROJECT_SOURCE_DIR}/cmake/leak_suppressions.cpp)
    link_libraries(zentio_leak_suppressions)
  endif()
endfunction()

# zentio_warnings(target): the warning set every target of ours compiles with.
function(zentio_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
endfunction()

# zentio_library(name SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
function(zentio_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  if(TARGET Qt6::Core)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  zentio_warnings(${name})
endfunction()

# zentio_test(name SOURCES ... LIBS ... LABELS unit|gui|kernel [TIMEOUT s])
# One GoogleTest executable, registered with CTest under its labels (and
# needing the fixtures ZENTIO_TEST_FIXTURES names, where it is set). Tests that
# touch widgets get the offscreen platform so they need no display.
function(zentio_test name)
  if(NOT ZENTIO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/test_output.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(TARGET Qt6::Core)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  zentio_warnings(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    LABELS "${ARG_LABELS}"
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZENTIO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(ZENTIO_TEST_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${ZENTIO_TEST_FIXTURES}")
  endif()
endfunction()
