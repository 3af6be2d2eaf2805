#!/usr/bin/env bash
# The Debian package installed, used, removed and purged in a fresh Debian 12
# root, as piuparts does it, with the program itself in the middle:
#
#   packaging/tests/deb-install-test.sh build-deb/zentio-thermo_1.0.0_amd64.deb
#
# In the root (debootstrap's minbase, kept as a tarball in build-deb/, with
# this machine's apt sources): apt installs the package; the group, the
# folder's override and the settings file are as postinst makes them; a user
# who joins the group zentio-thermo and logs in again types a correction into
# the installed window program on Xvfb, and it is kept, with no error box; a
# user outside the group gets the error box and changes nothing; the member
# lists the devices with the reader, whose settings file holds the member's
# correction; the reader's unit passes `systemd-analyze verify` (its man page
# included) and serves on the default port; the reader's man page has the
# options of its --help. Removing keeps the value; purging leaves no file of the package
# and the folder gone, and every other file of the root as it was before the
# install.
#
# Needs root (chroot, mounts). /sys is not mounted in the root, so that
# postinst's udev calls reach no device of this machine. Every wait has a
# deadline and fails by name. Exit status 0 when every check passed.
set -uo pipefail

[ $# -eq 1 ] || { echo "usage: $0 PACKAGE.deb" >&2; exit 2; }
deb=$(realpath "$1")
[ -f "$deb" ] || { echo "no package $1" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (chroot, mounts)" >&2; exit 2; }

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cache=${ZENTIO_DEB_TEST_CACHE:-$here/../../build-deb}
mkdir -p "$cache"
tarball=$cache/bookworm-minbase.tar

failures=0
check() { # check DESCRIPTION COMMAND...: one check, reported by name.
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

if [ ! -s "$tarball" ]; then
  command -v debootstrap >/dev/null || apt-get install -y -q --no-install-recommends debootstrap || exit 1
  mirror=$(sed -n 's/^URIs: *\(.*\/debian\)\/*$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1)
  [ -n "$mirror" ] || mirror=$(awk '$1=="deb" && $3=="bookworm"{print $2; exit}' /etc/apt/sources.list 2>/dev/null)
  [ -n "$mirror" ] || { echo "no Debian mirror in the apt sources" >&2; exit 1; }
  made=$(mktemp -d)
  echo "Making a Debian 12 root with debootstrap from $mirror (kept in $tarball)"
  debootstrap --variant=minbase bookworm "$made/root" "$mirror" >"$cache/debootstrap.log" 2>&1 &&
    tar -C "$made/root" -cf "$tarball.part" . && mv "$tarball.part" "$tarball"
  rm -rf --one-file-system "$made"
  [ -s "$tarball" ] || { echo "debootstrap failed: $(tail -1 "$cache/debootstrap.log")" >&2; exit 1; }
fi

root=$(mktemp -d /var/tmp/zentio-deb-test.XXXXXX)
cleanup() {
  for mount in dev/pts dev proc; do umount -l "$root/$mount" 2>/dev/null; done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
tar -C "$root" -xf "$tarball"
# This machine's apt sources (a mirror or proxy of its own), else debootstrap's.
if cp /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/" 2>/dev/null; then
  rm -f "$root/etc/apt/sources.list"
fi
cp /etc/resolv.conf "$root/etc/" 2>/dev/null
cp "$deb" "$root/tmp/package.deb"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
# Services that packages install are not started in the root.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }
apt_in_root() { in_root apt-get -o DPkg::Lock::Timeout=600 -y -q --no-install-recommends "$@" </dev/null; }

# The package's dependencies and the test's own tools first, so that the
# snapshot below is the root as it is just before the package comes.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*)//;s/|.*//;s/[[:space:]]//g' | grep -v '^$')
apt_in_root update >/dev/null || exit 1
# shellcheck disable=SC2086
apt_in_root install $depends xvfb xauth xdotool systemd man-db fonts-liberation >/dev/null || exit 1

# Every file of the root but the package managers' own records, the logs and
# the places the test writes: type, mode, owner, size and content.
snapshot() {
  in_root find / -xdev \( -path /proc -o -path /dev -o -path /tmp -o -path /var/lib/dpkg -o -path /var/lib/apt \
    -o -path /var/cache -o -path /var/log -o -path /home -o -path /run -o -path /etc/ld.so.cache \) -prune -o -print0 |
    in_root xargs -0 stat -c '%n %F %a %U:%G %s' | sort >"$1.meta"
  in_root find / -xdev \( -path /proc -o -path /dev -o -path /tmp -o -path /var/lib/dpkg -o -path /var/lib/apt \
    -o -path /var/cache -o -path /var/log -o -path /home -o -path /run \) -prune -o -type f -print0 |
    in_root xargs -0 md5sum | grep -v ' /etc/ld.so.cache$' | sort -k 2 >"$1.sums"
  cp "$root/etc/group" "$1.group"
  cp "$root/etc/gshadow" "$1.gshadow"
}
# The accounts: the test's users and the package's group are expected there.
useradd_in_root() { in_root useradd --create-home --shell /bin/bash "$1"; }
useradd_in_root member || exit 1
useradd_in_root outsider || exit 1
snapshot "$root/tmp/before"

echo "=== install"
apt_in_root install /tmp/package.deb || exit 1
installed_files=$(in_root dpkg -L zentio-thermo)
state=/var/lib/zentio-thermo
check "the group zentio-thermo exists" in_root getent group zentio-thermo
check "the folder's override is root zentio-thermo 2771" \
  test "$(in_root dpkg-statoverride --list $state)" = "root zentio-thermo 2771 $state"
check "the folder is root:zentio-thermo 2771" test "$(in_root stat -c '%U:%G %a' $state)" = "root:zentio-thermo 2771"
check "the settings file is root:zentio-thermo 664" \
  test "$(in_root stat -c '%U:%G %a' $state/zentio-thermo.ini)" = "root:zentio-thermo 664"
check "the settings file holds the correction 0" test "$(cat "$root$state/zentio-thermo.ini")" = $'[temp]\nkorr=0'
check "the program's settings file is the link into the folder" \
  test "$(readlink "$root/usr/lib/zentio-thermo/zentio-thermo.ini")" = "$state/zentio-thermo.ini"
check "/usr/bin/zentio-thermo is a relative link to the program" \
  test "$(readlink "$root/usr/bin/zentio-thermo")" = ../lib/zentio-thermo/zentio-thermo
check "the menu entry starts /usr/bin/zentio-thermo" \
  grep -qx 'Exec=/usr/bin/zentio-thermo' "$root/usr/share/applications/zentio-thermo.desktop"
check "the udev rule gives the nodes to the group" \
  test "$(grep -c 'TAG+="uaccess", GROUP="zentio-thermo"' "$root/lib/udev/rules.d/70-zentio-thermo.rules")" = 3
check "/usr/bin/zentio-thermo-read is a relative link to the reader" \
  test "$(readlink "$root/usr/bin/zentio-thermo-read")" = ../lib/zentio-thermo/zentio-thermo-read
check "the reader's --version names the package's version" \
  test "$(in_root /usr/bin/zentio-thermo-read --version)" = "zentio-thermo-read $(dpkg-deb -f "$deb" Version)"
reader_help=$(in_root /usr/bin/zentio-thermo-read --help)
check "the reader's --help runs" test -n "$reader_help"
unit=$(in_root dpkg -L zentio-thermo | grep '/systemd/system/zentio-thermo-read.service$')
check "the package has the reader's unit" test -n "$unit"
check "systemd-analyze verify accepts the unit" in_root systemd-analyze verify "$unit"
check "the unit is not enabled" test ! -e "$root/etc/systemd/system/multi-user.target.wants/zentio-thermo-read.service"
exec_start=$(sed -n 's/^ExecStart=//p' "$root$unit")
check "the unit serves on the reader's default port" \
  test "$exec_start" = "/usr/bin/zentio-thermo-read --listen 127.0.0.1:10940"
# The options: those of --help, those of the man page and those the unit
# gives, each list sorted.
help_options=$(grep -o '^  --[a-z-]*' <<<"$reader_help" | sed 's/^ *//' | sort -u)
man_page=$(in_root dpkg -L zentio-thermo | grep '/man1/zentio-thermo-read\.1\.gz$')
check "the package has the reader's man page" test -n "$man_page"
man_options=$(zcat "$root$man_page" | sed -n '/^\.TP$/{n;p}' | grep -o '^\.B[IR]\? *\\-\\-[a-z\\-]*\( *"*, *\\-\\-[a-z\\-]*\)\?' |
  grep -o '\\-\\-[a-z\\-]*' | sed 's/\\-/-/g' | sort -u)
check "the man page has each option of --help and no other" diff <(echo "$help_options") <(echo "$man_options")
unit_options=$(grep -o ' --[a-z-]*' <<<"$exec_start" | sed 's/^ *//' | sort -u)
check "the unit gives options of --help only" test -z "$(comm -23 <(echo "$unit_options") <(echo "$help_options"))"

# One user at the window program on a display of its own (DISPLAY): types CORRECTION
# over the field, then expects the file to hold EXPECTED (and the window to be
# alone) or, with "error-box", the error box and the file unchanged. Runs in
# a fresh login of USER, which takes the groups of now.
type_correction() {
  local user=$1 display=$2 correction=$3 expect=$4
  cat >"$root/tmp/at-the-window.sh" <<'SCRIPT'
set -u
display=$1 correction=$2 expect=$3 settings=/var/lib/zentio-thermo/zentio-thermo.ini
export DISPLAY=:$display XDG_RUNTIME_DIR=$(mktemp -d) QT_QPA_PLATFORM=xcb
Xvfb :$display -nolisten tcp -screen 0 1280x1024x24 >/dev/null 2>&1 & xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
deadline=$((SECONDS + 30))
until [ -S /tmp/.X11-unix/X$display ]; do
  [ $SECONDS -lt $deadline ] || { echo "no X server on :$display within 30 s"; exit 1; }
  sleep 0.1
done
/usr/bin/zentio-thermo >/tmp/program-$(id -un).log 2>&1 & program=$!
trap 'kill $program $xvfb 2>/dev/null' EXIT
window=$(timeout 60 xdotool search --sync --onlyvisible --pid $program 2>/dev/null | head -1)
[ -n "$window" ] || { echo "no window of the program within 60 s"; exit 1; }
if [ "$expect" = error-box ]; then
  # The write-back of the value read at start fails already: the box comes then.
  timeout 60 xdotool search --sync --onlyvisible --pid $program --name '^Zentio-thermo$' >/dev/null ||
    { echo "no error box within 60 s"; exit 1; }
  grep -qx 'korr=-12' "$settings" || { echo "the file changed: $(cat "$settings")"; exit 1; }
else
  xdotool windowfocus --sync "$window" && xdotool key --delay 50 ctrl+a && xdotool type --delay 50 -- "$correction"
  deadline=$((SECONDS + 30))
  until grep -qx "korr=$expect" "$settings"; do
    [ $SECONDS -lt $deadline ] || { echo "the file holds $(grep korr "$settings") after 30 s"; exit 1; }
    sleep 0.1
  done
  windows=$(xdotool search --onlyvisible --pid $program | wc -l)
  [ "$windows" -eq 1 ] || { echo "$windows windows: an error box?"; exit 1; }
fi
kill -TERM $program
timeout 30 tail --pid=$program -f /dev/null || { echo "still running 30 s after SIGTERM"; exit 1; }
wait $program || { echo "the program ended with status $?"; exit 1; }
SCRIPT
  in_root runuser --login "$user" -c "bash /tmp/at-the-window.sh '$display' '$correction' '$expect'" ||
    { sed 's/^/  program: /' "$root/tmp/program-$user.log" 2>/dev/null; return 1; }
}
in_root adduser --quiet member zentio-thermo
check "a member of the group keeps the correction -12 through the installed program" type_correction member 71 -12 -12
check "the settings file keeps its group and mode after the member's change" \
  test "$(in_root stat -c '%G %a' $state/zentio-thermo.ini)" = "zentio-thermo 664"
# The reader takes the correction from the settings file beside its real
# path, which is the package's link into the folder; without a device it
# prints no reading, so the check is on the file as the member sees it.
check "a member of the group lists the devices with the reader" \
  in_root runuser --login member -c '/usr/bin/zentio-thermo-read --list'
# shellcheck disable=SC2016 # expanded in the member's shell
check "the reader's settings file, as the member reads it, holds the member's correction" \
  test "$(in_root runuser --login member -c 'grep korr= "$(dirname "$(readlink -f /usr/bin/zentio-thermo-read)")/zentio-thermo.ini"')" = korr=-12
check "a user outside the group gets the error box and changes nothing" type_correction outsider 72 - error-box

echo "=== remove"
apt_in_root remove zentio-thermo >/dev/null || exit 1
check "removing keeps the stored correction" grep -qx 'korr=-12' "$root$state/zentio-thermo.ini"
check "removing keeps the folder's override" in_root dpkg-statoverride --list $state

echo "=== install again"
apt_in_root install /tmp/package.deb >/dev/null || exit 1
check "installing again keeps the stored correction" grep -qx 'korr=-12' "$root$state/zentio-thermo.ini"
check "installing again keeps the folder root:zentio-thermo 2771" \
  test "$(in_root stat -c '%U:%G %a' $state)" = "root:zentio-thermo 2771"

echo "=== purge"
apt_in_root purge zentio-thermo >/dev/null || exit 1
check "purging removes the folder" test ! -e "$root$state"
check "purging removes the folder's override" test -z "$(in_root dpkg-statoverride --list $state)"
check "the group stays" in_root getent group zentio-thermo
left=()
while IFS= read -r file; do
  [ "$file" = /. ] && continue
  # What was there before (the folders it shares with others) may stay.
  if [ -e "$root$file" ] || [ -L "$root$file" ]; then
    # By its real path: /lib is a link to /usr/lib in Debian 12.
    real=$(in_root readlink -f "$file")
    grep -q "^$real " "$root/tmp/before.meta" || left+=("$file")
  fi
done <<<"$installed_files"
check "no file of the package is left (${left[*]:-none})" test ${#left[@]} -eq 0
snapshot "$root/tmp/after"
# The group is the package's one lasting change: /etc/group and /etc/gshadow
# (and their backups) differ by its line alone.
not_group_files() { grep -v -e ' /etc/group-\?$' -e ' /etc/gshadow-\?$' -e '^/etc/group-\? ' -e '^/etc/gshadow-\? ' "$1"; }
changed=$(diff <(not_group_files "$root/tmp/before.meta") <(not_group_files "$root/tmp/after.meta")
  diff <(not_group_files "$root/tmp/before.sums") <(not_group_files "$root/tmp/after.sums"))
check "every other file of the root is as it was before the install" test -z "$changed"
[ -z "$changed" ] || echo "$changed" | head -40
for accounts in group gshadow; do
  check "/etc/$accounts differs by the group zentio-thermo alone" \
    diff "$root/tmp/before.$accounts" <(grep -v '^zentio-thermo:' "$root/etc/$accounts")
done

echo
if [ "$failures" -eq 0 ]; then echo "every check passed"; else echo "$failures checks failed"; fi
[ "$failures" -eq 0 ]
