# Writes the desktop entry at install time, so that its Exec line names the
# program where this install puts it (the prefix is known only then:
# `cmake --install build --prefix ~/.local`).
#
# In: ZENTIO_DESKTOP_TEMPLATE, ZENTIO_DESKTOP_OUTPUT, ZENTIO_INSTALL_BINDIR
# (relative to CMAKE_INSTALL_PREFIX or absolute), CMAKE_INSTALL_PREFIX.

if(IS_ABSOLUTE "${ZENTIO_INSTALL_BINDIR}")
  set(executable "${ZENTIO_INSTALL_BINDIR}/zentio-thermo")
else()
  set(executable "${CMAKE_INSTALL_PREFIX}/${ZENTIO_INSTALL_BINDIR}/zentio-thermo")
endif()

if(executable MATCHES "[\r\n]")
  message(FATAL_ERROR "The install path has a line break, which a desktop entry cannot name: ${executable}")
endif()

# The desktop entry rules: an argument with a reserved character is put in
# double quotes, with " ` $ \ escaped by a backslash inside them; "%" is
# doubled everywhere; then the whole value escapes each backslash once more.
set(exec "${executable}")
if(exec MATCHES "[] \t\"'\\><~|&;$*?#()`[]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" ZENTIO_DESKTOP_EXEC "${exec}")

configure_file("${ZENTIO_DESKTOP_TEMPLATE}" "${ZENTIO_DESKTOP_OUTPUT}" @ONLY)
