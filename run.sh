#!/usr/bin/env bash
# The main job: installs what is missing, builds the release configuration and
# starts the server side on loopback.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

# The first run prepares run/dataserver (options and the database "Default");
# later runs leave it as it is.
data_server_folder=run/dataserver
build/release/tools/devsetup/qv_dev_setup dataserver "$data_server_folder"

data_server=build/release/dataserver/program/QVDataServer
echo
if [[ ! -x "$data_server" ]]; then
  echo "QVDataServer is not built yet: there is nothing to start."
  exit 0
fi
echo "Starting the data server in $data_server_folder (Ctrl-C stops it)."
echo "The central server, the connection point server and the first user come later."
exec "$data_server" --data-dir "$data_server_folder"
