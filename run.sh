#!/usr/bin/env bash
# The main job: installs what is missing, builds the programs it runs or
# offers (the three servers, the command-line and graphical clients, the
# setup tool, the administrator program and the developer setup helper) in
# the release configuration and starts the server side on loopback. ./test.sh builds and runs the tests, ./bench.sh the benchmarks.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target \
  QVDataServer QVCentralServer QVCPServer QVCommandLine QVClient QVSetupTool QVAdministrator qv_dev_setup

# The servers run as services of the registry in run/services, each in its
# data folder below run/. The first run installs them with the setup tool:
# the link secret, the administrator and the first user (whose passwords go
# to run/credentials.txt), and the database "Default"; later runs start them
# again on what the first one made.
bin="$PWD/build/release/bin"
setup_tool="$bin/QVSetupTool"
data_server_folder=run/dataserver
central_server_folder=run/centralserver
cp_server_folder=run/cpserver
credentials=run/credentials.txt
setup_options=(--data-dir run --registry run/services)

stop_servers() {
  "$setup_tool" "${setup_options[@]}" /stopservers "$bin" || true
}
waiter=
on_signal() {
  stop_servers
  [[ -z $waiter ]] || kill "$waiter" 2>/dev/null || true
  exit 0
}
trap on_signal INT TERM HUP

if [[ -e run && ! ( -d run/services && -s $credentials ) ]]; then
  # Made by an earlier form of this script, or by an install that stopped
  # half-way: nothing here is removed on the user's behalf.
  echo "run/ holds no installation that QVSetupTool finished (its servers' data, if any, is in run/dataserver," >&2
  echo "run/centralserver and run/cpserver); move run/ away and run ./run.sh again." >&2
  exit 1
fi

echo
echo "Starting the data server in $data_server_folder."
echo "Starting the central server in $central_server_folder."
echo "Starting the connection point server in $cp_server_folder."
setup_status=0
if [[ ! -d run ]]; then
  first_user=$(id -un 2>/dev/null || true)
  [[ -n $first_user ]] || first_user=user
  # The tool makes both passwords; a QV_PASSWORD of the shell must not
  # become the first user's.
  env -u QV_PASSWORD "$setup_tool" "${setup_options[@]}" --listen-address 127.0.0.1 \
    --credentials-file "$credentials" /install \
    "$bin|||$PWD/$data_server_folder/databases/Default|||Default|||$first_user|||$first_user||||||||||||0" ||
    setup_status=$?
else
  "$setup_tool" "${setup_options[@]}" /startservers "$bin" || setup_status=$?
fi
if ((setup_status != 0)); then
  echo "The servers could not be set up (status $setup_status); stopping them." >&2
  stop_servers
  exit 1
fi
first_user=$(awk '$1 == "user" { print $2; exit }' "$credentials")
# Once the servers run, the first user logs in through the connection point
# server (which reaches the data server once the central server has logged it
# in), lists the databases and logs out.
reached=0
for _ in $(seq 1 30); do
  if build/release/bin/qv_dev_setup reachcheck "$credentials" 8107; then
    reached=1
    break
  fi
  sleep 1
done
if ((!reached)); then
  echo "The first user could not reach a database through 127.0.0.1:8107; stopping the servers." >&2
  stop_servers
  exit 1
fi
echo
echo "The data server:             127.0.0.1:8108, database \"Default\""
echo "The central server:          127.0.0.1:8105, administrators on 127.0.0.1:8106"
echo "Administrators log in on 127.0.0.1:8106 as \"admin\" with the password in $credentials."
echo "The connection point server: 127.0.0.1:8107"
echo "The first user is \"$first_user\"; the passwords are in $credentials."
echo "Connect a client to 127.0.0.1:8107 as \"$first_user\"."
# The command-line client's log-in as the first user; the password goes
# through the environment, so that it is neither shown here nor seen in
# the process list.
command_line="$PWD/build/release/bin/QVCommandLine"
echo "Log in with the command-line client as \"$first_user\" (the password is read from $credentials):"
echo "  export QV_PASSWORD=\"\$(awk '\$1 == \"user\" { print \$3 }' '$PWD/$credentials')\""
echo "  $command_line -login 127.0.0.1 8107 $first_user -logout"
# The administrator program sees the servers of run/ as this computer's.
echo "Run the administrator program with the servers of run/ as this computer's:"
echo "  QV_SERVICE_DIR=$PWD/run/services QV_SYSTEM_DATA_DIR=$PWD/run $bin/QVAdministrator"
echo "then choose Setup Network with host 127.0.0.1 and port 8106, and log in as \"admin\" with the password in $credentials."
echo "Press Ctrl-C to stop."
# The servers are daemons: the script waits for a signal.
while true; do
  sleep infinity &
  waiter=$!
  wait "$waiter" || true
done
