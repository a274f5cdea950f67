#!/usr/bin/env bash
# The main job: installs what is missing, builds the release configuration and
# starts the server side on loopback.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

# The first run prepares run/dataserver (options and the database "Default"),
# run/centralserver (options with the data server's link secret, the
# administrator and the first user, whose passwords go to run/credentials.txt)
# and run/cpserver (options with the same link secret); later runs leave them
# as they are.
data_server_folder=run/dataserver
central_server_folder=run/centralserver
cp_server_folder=run/cpserver
credentials=run/credentials.txt
build/release/tools/devsetup/qv_dev_setup dataserver "$data_server_folder"
build/release/tools/devsetup/qv_dev_setup centralserver "$central_server_folder" "$data_server_folder" "$credentials"
build/release/tools/devsetup/qv_dev_setup cpserver "$cp_server_folder" "$data_server_folder"

data_server=build/release/dataserver/program/QVDataServer
central_server=build/release/centralserver/program/QVCentralServer
cp_server=build/release/cpserver/program/QVCPServer
# The servers in the order they started; they stop in the reverse order.
servers=()
# Waits until the server has ended, also across a signal that interrupts
# the wait; its exit status.
wait_for() {
  local rc=0
  while true; do
    wait "$1" && return 0 || rc=$?
    kill -0 "$1" 2>/dev/null || return "$rc"
  done
}
# Servers started in the background do not see Ctrl-C: this script stops
# them, the last started first, each after the one before has ended, and so
# does a TERM given to it.
stopping=0
status=0
stop_servers() {
  stopping=1
  local i
  for ((i = ${#servers[@]} - 1; i >= 0; i--)); do
    kill -TERM "${servers[i]}" 2>/dev/null || true
    wait_for "${servers[i]}" || status=$?
  done
}
trap stop_servers INT TERM
# Starts a server in the background and shows its output; returns once it
# has printed <lines> "listening on" lines, fails when its output ends first.
start_server() {
  local lines=$1
  shift
  local fifo
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/qv-run.XXXXXX")
  mkfifo -m 600 "$fifo"
  "$@" >"$fifo" &
  servers+=($!)
  local output
  exec {output}<"$fifo"
  rm -f "$fifo"
  local line seen=0
  while ((seen < lines)) && IFS= read -r -u "$output" line; do
    echo "$line"
    [[ $line == *" listening on "* ]] && seen=$((seen + 1))
  done
  # The rest of the output goes on to the terminal.
  cat <&"$output" &
  exec {output}<&-
  ((seen == lines))
}
fail_start() {
  echo "$1 did not start; stopping the others." >&2
  stop_servers
  exit 1
}
echo
if [[ -x "$data_server" ]]; then
  echo "Starting the data server in $data_server_folder."
  start_server 1 "$data_server" --data-dir "$data_server_folder" || fail_start QVDataServer
else
  echo "QVDataServer is not built yet: only the central and connection point servers start."
fi
echo "Starting the central server in $central_server_folder."
start_server 2 "$central_server" --data-dir "$central_server_folder" || fail_start QVCentralServer
echo "Starting the connection point server in $cp_server_folder."
start_server 1 "$cp_server" --data-dir "$cp_server_folder" || fail_start QVCPServer
first_user=$(awk '$1 == "user" { print $2 }' "$credentials")
echo
echo "Clients connect to the connection point server at 127.0.0.1:8107."
echo "The first user is \"$first_user\"; its password is in $credentials."
echo "Ctrl-C stops the servers, the connection point server first."
# Once stopping, the statuses are the ones stop_servers collected.
for pid in "${servers[@]}"; do
  wait_for "$pid" || { ((stopping)) || status=$?; }
done
exit "$status"
