#!/usr/bin/env bash
# The test server listens on 127.0.0.1 alone: no other address of the machine
# has its port open. Skipped (77) outside ./test.
set -euo pipefail
port=${PERMORA_TEST_PORT_IN_USE:-}
[ -z "$port" ] && { echo "no test server: run ./test"; exit 77; }
hex=$(printf '%04X' "$port")
# Listening sockets (state 0A) on that port, by local address.
addresses=$(awk -v p=":$hex" 'NR > 1 && $4 == "0A" && substr($2, length($2) - 4) == p { print $2 }' /proc/net/tcp /proc/net/tcp6)
echo "listening on port $port: ${addresses:-nothing}"
[ "$addresses" = "0100007F:$hex" ]
