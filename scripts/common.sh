# Shared by scripts/run.sh and scripts/test.sh: the packages the build needs
# and the configure-and-build step. Sourced, not run.

# Debian 12 packages: the tool chain, Qt 6 Widgets, libudev, the test and
# benchmark libraries, the fonts the window names ("Arial" is Liberation Sans)
# and a virtual X server for machines without a display; the desktop-entry and
# AppStream validators, xdotool and gio (the menu entry's launcher) for the
# install checks; libxcb for the window manager hints, and two window managers
# and xprop for the checks of the window's frame and title under X.
ZENTIO_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libudev-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation fonts-dejavu-core xvfb xauth dbus-x11 libxcb1-dev
  desktop-file-utils appstream xdotool libglib2.0-bin
  libxcb1-dev openbox xfwm4 x11-utils
  libhidapi-dev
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
