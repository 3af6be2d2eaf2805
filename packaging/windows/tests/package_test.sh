#!/bin/bash
# The Windows packages as a user gets them, under Wine, as the Wine user.
#
#   package_test.sh zip|installer CPACK CPACK_CONFIG PACKAGE_NAME -- RUNNER...
#
# zip: the archive holds one folder with the program, its settings file (the
# correction 0) and the README; unpacked, the program runs from there and
# writes its settings file beside itself.
# installer: it asks for no elevation, a silent install (/S) puts the files in
# the user's own folder, registers the uninstaller in the user's part of the
# registry and adds a Start menu entry that starts the program, which writes its
# settings file beside itself; a second install keeps that file; the silent
# uninstall removes all of it.
#
# RUNNER runs a Windows program under Wine (scripts/wine-run with its prefix).
set -euo pipefail

[[ $# -ge 6 && $5 == -- ]] || {
  echo "usage: package_test.sh zip|installer CPACK CPACK_CONFIG PACKAGE_NAME -- RUNNER..." >&2
  exit 2
}
package_case=$1 cpack=$2 cpack_config=$3 package_name=$4
shift 5
runner=("$@")

readonly program_file=zentio-thermo.exe
readonly reader_file=zentio-thermo-read.exe
readonly settings_file=zentio-thermo.ini
readonly stored_settings=$'[temp]\r\nkorr=0\r\n'
readonly uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\zentio-thermo'

fail() {
  echo "FAIL: $*" >&2
  if [[ -s ${work-}/wine.log ]]; then
    echo "Wine said (last lines):" >&2
    tail -n 20 "$work/wine.log" >&2
  fi
  exit 1
}

work=$(mktemp -d /tmp/zentio-windows-package-XXXXXX)
chmod 755 "$work"
started_programs=()
cleanup() {
  local program
  for program in "${started_programs[@]}"; do end_program "$program"; done
  rm -rf "$work"
}
trap cleanup EXIT

run_windows() { "${runner[@]}" "$@" 2>>"$work/wine.log"; }

# A Windows environment variable of the Wine user, and a Windows path as a
# host path without links (as the kernel shows it in a process's mappings).
windows_variable() { run_windows cmd /c "echo %$1%" | tr -d '\r'; }
host_path() { readlink -m "$(run_windows winepath -u "$1" | tr -d '\r')"; }

wine_user_profile=$(host_path "$(windows_variable USERPROFILE)")
[[ -d $wine_user_profile ]] || fail "no profile folder of the Wine user ($wine_user_profile)"

# What a user does beside Wine (unpack, edit the settings file) runs as the Wine user.
as_wine_user() {
  if [[ $(id -u) -eq 0 ]]; then
    setpriv --reuid="$(stat -c %u "$wine_user_profile")" --regid="$(stat -c %g "$wine_user_profile")" \
      --clear-groups "$@"
  else
    "$@"
  fi
}

make_package() {
  "$cpack" -G "$1" --config "$cpack_config" -B "$work/packages" >"$work/cpack.log" 2>&1 ||
    fail "cpack -G $1: $(cat "$work/cpack.log")"
}

file_holds() { cmp -s "$1" <(printf '%s' "$2"); }
# The program's own writes are compared by their lines, whatever their line ends.
settings_hold_correction() { [[ $(tr -d '\r' <"$1") == $'[temp]\nkorr='"$2" ]]; }
expect_file_holds() {
  file_holds "$1" "$2" || fail "$1 holds $(od -An -c "$1" 2>&1), not $(printf '%s' "$2" | od -An -c)"
}

expect_files() {
  local folder=$1 expected actual
  shift
  expected=$(printf '%s\n' "$@" | sort)
  actual=$(cd "$folder" && find . -mindepth 1 -printf '%P\n' | sort)
  [[ $actual == "$expected" ]] || fail "$folder holds"$'\n'"$actual"$'\n'"instead of"$'\n'"$expected"
}

# Waits up to 60 s for a command to succeed, trying again every 0.1 s.
wait_until() {
  local what=$1 deadline=$((SECONDS + 60))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || fail "timed out waiting until $what"
    sleep 0.1
  done
}

# The processes that run the executable at a host path: Wine maps it into them.
program_processes() { grep -lF -- "$1" /proc/[0-9]*/maps 2>/dev/null | cut -d/ -f3 || true; }
program_ended() { [[ -z $(program_processes "$1") ]]; }
end_program() {
  local process
  for process in $(program_processes "$1"); do kill -KILL "$process" 2>/dev/null || true; done
  wait_until "$1 has ended" program_ended "$1"
}

# Starts the program in a folder with the given command, and sees it write the
# stored correction 007 back in plain decimal into the settings file beside it,
# as it does at every start with a correction other than 0. Then ends it.
expect_program_writes_settings_beside_it() {
  local folder=$1 launcher
  shift
  printf '[temp]\r\nkorr=007\r\n' | as_wine_user tee "$folder/$settings_file" >/dev/null
  started_programs+=("$folder/$program_file")
  "$@" 2>>"$work/wine.log" &
  launcher=$!
  wait_until "the program started by '$*' has written $folder/$settings_file" \
    settings_hold_correction "$folder/$settings_file" 7
  end_program "$folder/$program_file"
  # A launcher that outlives its program (the Start menu's) has no status of the program's to give.
  { wait "$launcher"; } 2>/dev/null || true
}

registry_value() { run_windows reg query "$1" /v "$2" | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z]* *//p"; }
registry_key_exists() { run_windows reg query "$1" >/dev/null; }
registry_key_gone() { ! registry_key_exists "$1"; }

test_zip() {
  command -v unzip >/dev/null || fail "unzip is missing (Debian package unzip)"
  make_package ZIP
  local zip=$work/packages/$package_name.zip listing
  listing=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
  [[ $listing == "$(printf '%s\n' "$package_name/"{README.txt,$program_file,$reader_file,$settings_file} | sort)" ]] ||
    fail "$zip holds"$'\n'"$listing"

  local unpacked=$work/unpacked
  mkdir "$unpacked"
  chown --reference="$wine_user_profile" "$unpacked"
  as_wine_user unzip -q "$zip" -d "$unpacked"
  local folder=$unpacked/$package_name
  expect_file_holds "$folder/$settings_file" "$stored_settings"
  grep -q "no driver is needed" "$folder/README.txt" || fail "README.txt does not tell that no driver is needed"
  grep -q "^zentio-thermo-read.exe, in the same folder" "$folder/README.txt" || fail "README.txt does not tell of the reader"
  expect_program_writes_settings_beside_it "$folder" "${runner[@]}" "$folder/$program_file"
}

test_installer() {
  make_package NSIS
  local setup=$work/packages/$package_name-setup.exe
  grep -qa 'requestedExecutionLevel level="asInvoker"' "$setup" ||
    fail "$setup does not run with the invoking user's rights"

  local windows_folder
  windows_folder="$(windows_variable LOCALAPPDATA)\\Programs\\zentio-thermo"
  local folder shortcut
  folder=$(host_path "$windows_folder")
  shortcut=$(host_path "$(windows_variable APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs\\Zentio USB Thermometer.lnk")
  # What a run that failed half-way may have left in the build's Wine prefix.
  rm -rf "$folder" "$shortcut"
  local key
  for key in "$uninstall_key" "${uninstall_key/#HKCU/HKLM}"; do run_windows reg delete "$key" /f >/dev/null || true; done

  run_windows "$setup" /S || fail "the silent install failed"
  expect_files "$folder" README.txt Uninstall.exe "$program_file" "$reader_file" "$settings_file"
  expect_file_holds "$folder/$settings_file" "$stored_settings"
  [[ -f $shortcut ]] || fail "no Start menu entry $shortcut"
  local uninstall
  uninstall=$(registry_value "$uninstall_key" QuietUninstallString)
  [[ $uninstall == "\"$windows_folder\\Uninstall.exe\" /S" ]] ||
    fail "QuietUninstallString is '$uninstall'"
  [[ $(registry_value "$uninstall_key" InstallLocation) == "$windows_folder" ]] ||
    fail "InstallLocation is not $windows_folder"
  [[ $(registry_value "$uninstall_key" DisplayName) == "Zentio USB Thermometer" ]] ||
    fail "the uninstall entry is not named Zentio USB Thermometer"
  (($(registry_value "$uninstall_key" EstimatedSize) > 0)) || fail "the uninstall entry gives no size"
  registry_key_gone "${uninstall_key/#HKCU/HKLM}" || fail "the installer wrote to HKEY_LOCAL_MACHINE"

  expect_program_writes_settings_beside_it "$folder" "${runner[@]}" start /unix "$shortcut"

  run_windows "$setup" /S || fail "the second silent install failed"
  settings_hold_correction "$folder/$settings_file" 7 || fail "the second install replaced the stored correction"

  # As Windows runs it. The uninstaller goes on in a copy of itself, so that it
  # can remove its own file, and removes its registry key last.
  run_windows "$windows_folder\\Uninstall.exe" /S || fail "the silent uninstall failed to start"
  wait_until "the uninstaller has removed $uninstall_key" registry_key_gone "$uninstall_key"
  [[ ! -e $folder ]] || fail "the uninstall left $(find "$folder")"
  [[ ! -e $shortcut ]] || fail "the uninstall left the Start menu entry"
}

case $package_case in
  zip) test_zip ;;
  installer) test_installer ;;
  *) fail "no test case $package_case" ;;
esac
echo "windows package $package_case: passed"
