#!/usr/bin/env bash
# Builds the Debian package build-deb/zentio-thermo_<version>_<arch>.deb with
# debhelper (debian/) and checks it: the build log with blhc (Debian's build
# flags on every compile and link), the package with lintian. Installs what the
# build needs (the tool chain, lintian, blhc and debian/control's
# Build-Depends, debhelper among them) when it is missing. The build runs in a copy of the tree under build-deb/, as
# dpkg-buildpackage writes its results beside the source folder.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

cd "$ZENTIO_ROOT"

# debian/control's Build-Depends, names only (the versions are Debian 12's).
build_depends() {
  sed -n '/^Build-Depends:/,/^[^ ]/{s/^Build-Depends://;/^[^ ]/d;p}' debian/control |
    tr ',' '\n' | sed 's/(.*)//;s/[[:space:]]//g' | grep -v '^$' |
    sed 's/^debhelper-compat$/debhelper/'
}
mapfile -t packages < <(build_depends)
install_missing build-essential dpkg-dev lintian blhc "${packages[@]}"

# The package's version is the project's: project(... VERSION x.y.z ...) and
# the top entry of debian/changelog must agree.
project_version=$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package_version=$(dpkg-parsechangelog -S Version)
if [ "$project_version" != "$package_version" ]; then
  echo "debian/changelog is at $package_version, CMakeLists.txt at $project_version: add a changelog entry (dch -v $project_version)" >&2
  exit 1
fi

out="$ZENTIO_ROOT/build-deb"
source_dir="$out/zentio-thermo-$package_version"
rm -rf "$source_dir"
mkdir -p "$source_dir"
tar -c --exclude='./build*' --exclude=./.git --exclude=./.cache --exclude=./compile_commands.json . |
  tar -x -C "$source_dir"

arch=$(dpkg --print-architecture)
rm -f "$out"/zentio-thermo_"$package_version"_*
log="$out/zentio-thermo_${package_version}_$arch.build"
(cd "$source_dir" && DEB_BUILD_OPTIONS="parallel=$(build_jobs) ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -b -us -uc) 2>&1 |
  tee "$log"

# Every compile and link line of the log with Debian's flags (hardening
# included): the project's own flags add to them and override none.
blhc --debian --line-numbers "$log"
deb="$out/zentio-thermo_${package_version}_$arch.deb"
lintian --fail-on error,warning --display-info "$out/zentio-thermo_${package_version}_$arch.changes"
echo "Package: $deb"
