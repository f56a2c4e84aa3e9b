# A Firebird server on 127.0.0.1 for the tests, started and stopped by ./test.
#
# The server runs from a private root made fresh for the run: its own
# firebird.conf (loopback only, its own port), its own databases.conf, a copy
# of the machine's security database with a SYSDBA password of the run's own,
# and its own lock folder. The machine's configuration and security database
# are only read; fbserver_check_untouched proves it after the run.

source "$(dirname "${BASH_SOURCE[0]}")/fbroot.sh"
FB_PID=""
FB_RUN=""
FB_MACHINE_SUM=""

# True when something accepts connections on 127.0.0.1:$1.
fbserver_port_busy() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

fbserver_start() {
  FB_MACHINE_SUM=$(sha256sum "$FB_MACHINE_SECURITY" | cut -d' ' -f1)

  local port=${PERMORA_TEST_PORT:-3050}
  while fbserver_port_busy "$port"; do
    [ -n "${PERMORA_TEST_PORT:-}" ] && { echo "Port $port is taken." >&2; return 1; }
    port=$((port + 1))
  done

  export PERMORA_TEST_PASSWORD=${PERMORA_TEST_PASSWORD:-$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)}
  FB_RUN=$(mktemp -d /tmp/permora-fbserver.XXXXXX)
  local root=$FB_RUN/root
  mkdir -p "$root" "$FB_RUN/lock" "$FB_RUN/data" "$FB_RUN/setup-lock"

  # The engine's files by link, the configuration of our own.
  fbroot_make "$root" "RemoteBindAddress = 127.0.0.1" "RemoteServicePort = $port"

  # The password goes in through standard input, never on a command line.
  printf "create or alter user SYSDBA password '%s';\ncommit;\n" "$PERMORA_TEST_PASSWORD" |
    FIREBIRD="$root" FIREBIRD_LOCK="$FB_RUN/setup-lock" isql-fb -q -user SYSDBA "$root/security3.fdb" >/dev/null

  chown -R firebird:firebird "$root/security3.fdb" "$FB_RUN/lock"
  chgrp firebird "$FB_RUN/data"
  chmod 2777 "$FB_RUN/data"
  chmod 755 "$FB_RUN" "$root"

  FIREBIRD="$root" FIREBIRD_LOCK="$FB_RUN/lock" setpriv --reuid=firebird --regid=firebird --init-groups \
    /usr/sbin/firebird </dev/null >"$FB_RUN/server.log" 2>&1 &
  FB_PID=$!

  local host=127.0.0.1
  [ "$port" != 3050 ] && host="127.0.0.1/$port"
  export PERMORA_TEST_SERVER=$host
  export PERMORA_TEST_DIR=$FB_RUN/data
  export PERMORA_TEST_PORT_IN_USE=$port
  for _ in $(seq 1 60); do
    if printf "create database '%s:%s/ping.fdb' user 'SYSDBA' password '%s';\n" \
         "$host" "$FB_RUN/data" "$PERMORA_TEST_PASSWORD" | isql-fb -q >/dev/null 2>&1; then
      echo "Firebird server on $host (pid $FB_PID, root $root)"
      return 0
    fi
    sleep 0.5
  done
  echo "The Firebird server did not answer; its log:" >&2
  cat "$FB_RUN/server.log" >&2
  return 1
}

fbserver_stop() {
  if [ -n "$FB_PID" ] && kill -0 "$FB_PID" 2>/dev/null; then
    kill -TERM "$FB_PID"
    for _ in $(seq 1 40); do
      kill -0 "$FB_PID" 2>/dev/null || break
      sleep 0.25
    done
    kill -KILL "$FB_PID" 2>/dev/null || true
    wait "$FB_PID" 2>/dev/null || true
  fi
  FB_PID=""
  [ -n "$FB_RUN" ] && rm -rf "$FB_RUN"
  FB_RUN=""
}

# Fails when the run changed the machine's security database.
fbserver_check_untouched() {
  [ -z "$FB_MACHINE_SUM" ] && return 0
  local now
  now=$(sha256sum "$FB_MACHINE_SECURITY" | cut -d' ' -f1)
  if [ "$now" != "$FB_MACHINE_SUM" ]; then
    echo "The test run changed the machine's security database $FB_MACHINE_SECURITY." >&2
    return 1
  fi
  echo "The machine's security database is as it was before the run."
}
