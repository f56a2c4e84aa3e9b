#!/usr/bin/env bash
# The test server listens on 127.0.0.1 alone: no other address of the machine
# has its port open. Skipped (77) outside ./test.
set -euo pipefail
port=${PERMORA_TEST_PORT_IN_USE:-}
[ -z "$port" ] && { echo "no test server: run ./test"; exit 77; }
hex=$(printf '%04X' "$port")
# Listening sockets (state 0A) on that port, by local address.
tables=/proc/net/tcp
[ -r /proc/net/tcp6 ] && tables="$tables /proc/net/tcp6"
# shellcheck disable=SC2086
addresses=$(awk -v p=":$hex" 'FNR > 1 && $4 == "0A" && substr($2, length($2) - 4) == p { print $2 }' $tables)
echo "listening on port $port: ${addresses:-nothing}"
[ "$addresses" = "0100007F:$hex" ]
