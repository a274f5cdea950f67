#!/usr/bin/env bash
# The main job: installs what is missing, builds the release configuration and
# starts the server side on loopback.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

# The first run prepares run/dataserver (options and the database "Default")
# and run/centralserver (options with the data server's link secret, the
# administrator and the first user, whose passwords go to run/credentials.txt);
# later runs leave them as they are.
data_server_folder=run/dataserver
central_server_folder=run/centralserver
credentials=run/credentials.txt
build/release/tools/devsetup/qv_dev_setup dataserver "$data_server_folder"
build/release/tools/devsetup/qv_dev_setup centralserver "$central_server_folder" "$data_server_folder" "$credentials"

data_server=build/release/dataserver/program/QVDataServer
central_server=build/release/centralserver/program/QVCentralServer
servers=()
# Servers started in the background do not see Ctrl-C: this script stops
# them, and so does a TERM given to it.
stop_servers() { kill -TERM "${servers[@]}" 2>/dev/null || true; }
trap stop_servers INT TERM
# Waits until the server has ended, also across a signal that interrupts
# the wait; its exit status.
wait_for() {
  local rc=0
  while true; do
    wait "$1" && return 0 || rc=$?
    kill -0 "$1" 2>/dev/null || return "$rc"
  done
}
echo
if [[ -x "$data_server" ]]; then
  echo "Starting the data server in $data_server_folder."
  "$data_server" --data-dir "$data_server_folder" &
  servers+=($!)
else
  echo "QVDataServer is not built yet: only the central server starts."
fi
echo "Starting the central server in $central_server_folder (Ctrl-C stops the servers)."
echo "The connection point server comes later; users log in once it exists."
"$central_server" --data-dir "$central_server_folder" &
servers+=($!)
status=0
for pid in "${servers[@]}"; do
  wait_for "$pid" || status=$?
done
exit "$status"
