#!/usr/bin/env bash
# A private root for Debian's Firebird 3 (FIREBIRD=ROOT): the engine's files
# by link, a firebird.conf of its own that names a copy of the machine's
# security database, so that nothing run with it opens the machine's own.
# Sourced, it defines fbroot_make; run, it makes the root named by its first
# argument (the tests' embedded engine uses one made so).
#
#   fbroot_make ROOT [CONF_LINE...]

fbroot_system_root() {
  dirname "$(dpkg -L libfbclient2 | grep '/firebird.msg$' | head -1)"
}

FB_MACHINE_SECURITY=/var/lib/firebird/3.0/system/security3.fdb

fbroot_make() {
  local root=$1 entry system
  shift
  system=$(fbroot_system_root)
  rm -rf "$root" && mkdir -p "$root"
  for entry in "$system"/*; do
    case "$(basename "$entry")" in
      firebird.conf|databases.conf) ;;
      *) ln -s "$(readlink -f "$entry")" "$root/$(basename "$entry")" ;;
    esac
  done
  {
    echo "SecurityDatabase = $root/security3.fdb"
    echo "UdfAccess = None"
    local line
    for line in "$@"; do echo "$line"; done
  } >"$root/firebird.conf"
  cat >"$root/databases.conf" <<CONF
security.db = $root/security3.fdb
{
	RemoteAccess = false
}
CONF
  cp "$FB_MACHINE_SECURITY" "$root/security3.fdb"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  fbroot_make "$@"
fi
