# A Firebird server on 127.0.0.1 for the tests, started and stopped by ./test.
# SYSDBA's password is generated per run unless PERMORA_TEST_PASSWORD is set;
# it is set on the server's security database while the server is stopped.

FB_SECURITY=/var/lib/firebird/3.0/system/security3.fdb
FB_PORT=${PERMORA_TEST_PORT:-3050}
FB_PID=""

fbserver_start() {
  if pgrep -x firebird >/dev/null || pgrep -x fbguard >/dev/null; then
    echo "A Firebird server is already running; stop it first (it holds the security database)." >&2
    return 1
  fi
  export PERMORA_TEST_PASSWORD=${PERMORA_TEST_PASSWORD:-$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)}
  FB_RUN=$(mktemp -d /tmp/permora-fbserver.XXXXXX)
  mkdir -p "$FB_RUN/lock" "$FB_RUN/data" "$FB_RUN/setup-lock"
  chown firebird:firebird "$FB_RUN/lock"
  chgrp firebird "$FB_RUN/data"
  chmod 2777 "$FB_RUN/data"
  chmod 755 "$FB_RUN"

  # The password goes in through standard input, never on a command line.
  printf "create or alter user SYSDBA password '%s';\ncommit;\n" "$PERMORA_TEST_PASSWORD" |
    FIREBIRD_LOCK="$FB_RUN/setup-lock" isql-fb -q -user SYSDBA "$FB_SECURITY" >/dev/null
  chown firebird:firebird "$FB_SECURITY"

  FIREBIRD_LOCK="$FB_RUN/lock" setpriv --reuid=firebird --regid=firebird --init-groups \
    /usr/sbin/firebird -p "$FB_PORT" </dev/null >"$FB_RUN/server.log" 2>&1 &
  FB_PID=$!

  local host=127.0.0.1
  [ "$FB_PORT" != 3050 ] && host="127.0.0.1/$FB_PORT"
  export PERMORA_TEST_SERVER=$host
  export PERMORA_TEST_DIR=$FB_RUN/data
  for _ in $(seq 1 60); do
    if printf "create database '%s:%s/ping.fdb' user 'SYSDBA' password '%s';\n" \
         "$host" "$FB_RUN/data" "$PERMORA_TEST_PASSWORD" | isql-fb -q >/dev/null 2>&1; then
      echo "Firebird server on $host (pid $FB_PID)"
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
  fi
  FB_PID=""
  [ -n "${FB_RUN:-}" ] && rm -rf "$FB_RUN"
  FB_RUN=""
}
