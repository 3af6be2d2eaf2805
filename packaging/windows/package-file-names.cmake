# Read by cpack once for each package: the installer's file name tells it from the ZIP.
if(CPACK_GENERATOR STREQUAL "NSIS")
  string(APPEND CPACK_PACKAGE_FILE_NAME "-setup")
endif()
