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

# zentio_own_headers(target scope files...): the headers of the folders the
# given files are in (each folder alone, not its subfolders), as the target's
# include directory with the given scope. They are links in an include tree of
# the target's own in the build folder, under their path from the source root,
# so "platform/hid/backend.h" reaches only the targets that link the library of
# platform/hid: a target sees the headers of what it links and nothing else.
# Adding a header to such a folder configures again (CONFIGURE_DEPENDS).
function(zentio_own_headers target scope)
  set(tree "${PROJECT_BINARY_DIR}/include/${target}")
  file(REMOVE_RECURSE "${tree}")
  file(MAKE_DIRECTORY "${tree}")
  set(folders "")
  foreach(source IN LISTS ARGN)
    get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(folder "${source}" DIRECTORY)
    list(APPEND folders "${folder}")
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(folder IN LISTS folders)
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${folder}")
    file(GLOB headers CONFIGURE_DEPENDS "${folder}/*.h")
    foreach(header IN LISTS headers)
      get_filename_component(name "${header}" NAME)
      file(MAKE_DIRECTORY "${tree}/${relative}")
      file(CREATE_LINK "${header}" "${tree}/${relative}/${name}" SYMBOLIC)
    endforeach()
  endforeach()
  target_include_directories(${target} ${scope} "${tree}")
endfunction()

# zentio_links_qt(target result): whether the target links a Qt library,
# itself or through the libraries it links.
function(zentio_links_qt target result)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current MATCHES "^Qt6?::")
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET "${current}" OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${current}")
    get_target_property(type ${current} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link IN LISTS links)
      # $<LINK_ONLY:lib> and the like: the library inside.
      string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" link "${link}")
      list(APPEND pending "${link}")
    endforeach()
  endwhile()
  set(${result} FALSE PARENT_SCOPE)
endfunction()

# Deferred to the end of the configuration, when every link of the target is known.
function(zentio_automoc_if_qt target)
  zentio_links_qt(${target} links_qt)
  if(links_qt)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
endfunction()

# zentio_moc_where_qt(target): moc runs for the target only when it links Qt.
function(zentio_moc_where_qt target)
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL zentio_automoc_if_qt [[${target}]])")
endfunction()

# zentio_library(name [SOURCES ...] [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# Without SOURCES, a header-only library of the folder it is declared in.
function(zentio_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    add_library(${name} INTERFACE)
    zentio_own_headers(${name} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt")
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_LIBS})
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  # The folder it is declared in too: a library whose sources are a system's
  # part (linux/...) implements the neutral headers beside its CMakeLists.txt.
  zentio_own_headers(${name} PUBLIC ${ARG_SOURCES} "${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt")
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  zentio_moc_where_qt(${name})
  zentio_warnings(${name})
endfunction()

# zentio_test(name SOURCES ... LIBS ... LABELS unit|gui|kernel [TIMEOUT s])
# One GoogleTest executable, registered with CTest under its labels. Tests that
# touch widgets get the offscreen platform so they need no display.
function(zentio_test name)
  if(NOT ZENTIO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/test_output.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  zentio_own_headers(${name} PRIVATE ${ARG_SOURCES})
  zentio_moc_where_qt(${name})
  zentio_warnings(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    LABELS "${ARG_LABELS}"
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZENTIO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
