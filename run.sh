#!/usr/bin/env bash
# The main job: installs what is missing, builds the release configuration and
# starts the server side on loopback.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

echo
echo "Built the libraries under build/release."
echo "No server is built yet: there is nothing to start."
