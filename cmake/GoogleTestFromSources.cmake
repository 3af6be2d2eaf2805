# GoogleTest for a cross build: Debian ships it as sources (googletest
# package), built here with the project's compiler into the build folder.
set(ZENTIO_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources")
if(NOT EXISTS ${ZENTIO_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's sources are missing: install googletest, or set ZENTIO_GOOGLETEST_SOURCE_DIR")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# Its targets come with the names find_package(GTest) gives, GTest::gtest and GTest::gtest_main.
add_subdirectory(${ZENTIO_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
