# Shared by the set-up commands (scripts/run.sh, test.sh, windows.sh,
# package-deb.sh): the packages each needs and the configure-and-build step.
# Sourced, not run.

# Debian 12 packages, in three lists: each command installs only its own.
#
# Building and running the programs (scripts/run.sh): the tool chain, Qt 6
# Widgets (libxkbcommon-dev is what Qt's configure looks for as XKB),
# libudev, libxcb for the window manager hints; the reader's HTTP, MQTT and
# JSON libraries; the faces the window names ("Arial" is Liberation Sans),
# and a virtual X server for machines without a display.
ZENTIO_RUN_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libudev-dev libxcb1-dev libxkbcommon-dev
  libcpp-httplib-dev libmosquitto-dev nlohmann-json3-dev
  fonts-liberation xvfb xauth
)

# The tests and benchmarks besides (scripts/test.sh): the test and benchmark
# libraries and hidapi, the baseline of the report benchmarks; the faces the
# stored grab was drawn with and a session bus; the desktop-entry and AppStream
# validators, xdotool and gio (the menu entry's launcher) for the install
# checks; two window managers and xprop for the checks of the window's frame
# and title under X; the servers the reader's outputs are tested against;
# eu-stack (elfutils) for the stack of a process a test waited on too long.
ZENTIO_TEST_PACKAGES=(
  "${ZENTIO_RUN_PACKAGES[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev libhidapi-dev libxcb-damage0-dev
  fonts-dejavu-core dbus-x11
  desktop-file-utils appstream xdotool libglib2.0-bin
  openbox xfwm4 x11-utils
  prometheus prometheus-node-exporter mosquitto mosquitto-clients
  elfutils
)

# The Windows programs and their packages (scripts/windows.sh): the MinGW-w64
# cross tool chain and NSIS for the installer. The ZIP needs nothing more.
ZENTIO_WINDOWS_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64-posix nsis)

# The Windows tests besides (scripts/test.sh): GoogleTest's sources, Wine,
# unzip for the package tests, Python for the program's test under X.
ZENTIO_WINDOWS_TEST_PACKAGES=(
  "${ZENTIO_WINDOWS_PACKAGES[@]}"
  googletest unzip python3
)

ZENTIO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Installs every package of "$@" that is not installed yet; nothing when all are.
install_missing() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q </dev/null
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
}

# configure_and_build DIR [cmake options...]: configures DIR with Ninja and builds it.
configure_and_build() {
  local dir=$1
  shift
  cmake -S "$ZENTIO_ROOT" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$(build_jobs)"
}

# At most six jobs: the machines are shared.
build_jobs() {
  local cpus
  cpus=$(nproc)
  echo $((cpus < 6 ? cpus : 6))
}
