#!/usr/bin/env bash
# Builds the Debian package from a build folder, checks it with lintian,
# installs it on this machine, checks what it installed, starts the installed
# program headless as an ordinary user (its project file must appear in that
# user's configuration folder), runs permora-cli, and removes the package
# again. Needs root; exits 77 (skipped) without it.
#   scripts/package-check.sh BUILD_FOLDER
set -euo pipefail

build=$(cd "$1" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "package check: needs root to install the package; skipped"
  exit 77
fi
if dpkg -s permora >/dev/null 2>&1; then
  echo "package check: a permora package is installed on this machine already; skipped so as not to remove it"
  exit 77
fi

fail() { echo "package check: $*" >&2; exit 1; }

version=$(sed -n 's/^#define PERMORA_VERSION "\(.*\)"$/\1/p' "$build/generated/version.h")
[ -n "$version" ] || fail "no version in $build/generated/version.h"

work=$(mktemp -d /tmp/permora-package.XXXXXX)
# The ordinary user's home lies inside.
chmod 755 "$work"
user=permora-check-$$
cleanup() {
  dpkg -r permora >/dev/null 2>&1 || true
  userdel -r "$user" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# The package, with the name and version of the build.
(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb="$work/out/permora_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "cpack made no $deb"
[ "$(dpkg-deb -f "$deb" Package)" = permora ] || fail "the package is not named permora"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in firebird3.0-server-core libfbclient2 libqt6widgets6 libc6; do
  [[ "$depends" == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done

# lintian: warnings are shown, errors fail.
lintian_out=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[ -z "$lintian_out" ] || echo "$lintian_out"
if grep -q '^E: ' <<<"$lintian_out"; then fail "lintian found errors"; fi

# Installed on the machine.
dpkg -i "$deb" >/dev/null || fail "dpkg -i failed"
for file in /usr/bin/permora /usr/bin/permora-cli /usr/share/applications/permora.desktop \
            /usr/share/icons/hicolor/scalable/apps/permora.svg /usr/share/doc/permora/README.md \
            /usr/share/doc/permora/copyright /usr/share/doc/permora/changelog.gz \
            /usr/share/man/man1/permora.1.gz /usr/share/man/man1/permora-cli.1.gz; do
  [ -e "$file" ] || fail "$file is not installed"
done
desktop-file-validate /usr/share/applications/permora.desktop || fail "the desktop entry is not valid"
grep -q '^Exec=permora$' /usr/share/applications/permora.desktop || fail "the desktop entry does not start permora"

# An ordinary user starts the installed program headless; SIGTERM ends it as
# closing does. Its project file is made in its configuration folder.
useradd --create-home --home-dir "$work/home" --shell /bin/bash "$user"
as_user() { runuser -u "$user" -- env -i HOME="$work/home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen "$@"; }
[ "$(as_user permora --version)" = "Permora $version" ] || fail "permora --version"
[ "$(as_user permora-cli --version)" = "permora-cli $version" ] || fail "permora-cli --version"
status=0
as_user timeout --preserve-status -s TERM 8 permora >"$work/run.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$work/run.log"; fail "the installed program ended with status $status"; }
[ -f "$work/home/.config/permora/permora.dat" ] || fail "no project file in the user's configuration folder"
[ ! -e /usr/bin/permora.dat ] || fail "the program wrote its project file into /usr/bin"
as_user permora-cli export /nonexistent.fdb >/dev/null 2>"$work/cli.err" && fail "permora-cli exported a missing database"
grep -q '^permora-cli: ' "$work/cli.err" || fail "permora-cli did not say why"

# Removed cleanly: none of its files stays.
files=$(dpkg -L permora | while read -r f; do [ -f "$f" ] && echo "$f"; done)
dpkg -r permora >/dev/null || fail "dpkg -r failed"
for file in $files; do
  [ ! -e "$file" ] || fail "$file stayed after dpkg -r"
done
echo "package check: permora $version built, checked, installed, run and removed"
