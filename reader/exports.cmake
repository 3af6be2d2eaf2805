# The outputs that serve others: /metrics, the node-exporter textfile and MQTT.
# Included by reader/CMakeLists.txt; defines reader_exports, which the reader
# links: on Linux with all three, on Windows with /metrics and the textfile
# (Debian builds no libmosquitto for MinGW, so MQTT is refused there).

# The exposition itself: pure text from a snapshot, on every system.
zentio_library(reader_exposition
  SOURCES prometheus_exposition.cpp metrics_listen.cpp
  PUBLIC_LIBS platform_text)

zentio_test(export_tests
  SOURCES tests/export_exposition_test.cpp
  LIBS reader_exposition
  LABELS unit)

if(WIN32)
  # Debian's libcpp-httplib-dev is Linux only: the single header, vendored.
  add_library(vendored_cpp_httplib INTERFACE)
  target_include_directories(vendored_cpp_httplib SYSTEM INTERFACE
    "${PROJECT_SOURCE_DIR}/third_party/cpp-httplib")
  target_link_libraries(vendored_cpp_httplib INTERFACE ws2_32)

  zentio_library(reader_exports
    SOURCES exports.cpp textfile_output.cpp
      windows/textfile_write.cpp windows/metrics_server.cpp windows/mqtt_output.cpp
    PUBLIC_LIBS reader_exposition platform_base platform_text Threads::Threads
    PRIVATE_LIBS vendored_cpp_httplib)

  zentio_test(reader_windows_export_tests
    SOURCES tests/windows/export_test.cpp
    LIBS reader_exports vendored_cpp_httplib platform_text
    LABELS unit)
  return()
endif()

pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
pkg_check_modules(LIBMOSQUITTO REQUIRED IMPORTED_TARGET GLOBAL libmosquitto)
find_package(nlohmann_json 3 REQUIRED)

zentio_library(reader_exports
  SOURCES exports.cpp textfile_output.cpp
    linux/textfile_write.cpp linux/metrics_server.cpp
    linux/mqtt_messages.cpp linux/mqtt_publisher.cpp linux/mqtt_output.cpp
  PUBLIC_LIBS reader_exposition platform_base Threads::Threads
  PRIVATE_LIBS PkgConfig::CPPHTTPLIB PkgConfig::LIBMOSQUITTO nlohmann_json::nlohmann_json)

# Each output driven through its ReadingOutput calls, against real files and
# sockets; the servers of Debian (Prometheus, promtool, node-exporter,
# mosquitto) under a label of their own, each skipped where it is missing.
zentio_test(export_output_tests
  SOURCES linux/tests/export_output_test.cpp linux/tests/export_mqtt_messages_test.cpp linux/tests/export_test_support.cpp
  LIBS reader_exports packaging_child_process platform_base_linux_testing PkgConfig::CPPHTTPLIB PkgConfig::LIBMOSQUITTO
    nlohmann_json::nlohmann_json
  LABELS unit)
zentio_test(export_server_tests
  SOURCES linux/tests/export_server_test.cpp linux/tests/export_test_support.cpp
  LIBS reader_exports packaging_child_process platform_base_linux_testing PkgConfig::CPPHTTPLIB PkgConfig::LIBMOSQUITTO
  LABELS servers
  TIMEOUT 600)
