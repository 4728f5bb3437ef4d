#!/usr/bin/env bash
# The main job. Until the add-ons are complete this runs the best
# demonstration of what is built, and says so.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
echo "demo: the browser relay is not built yet; running the connection core's unit tests instead."
(cd build/plain && ctest --output-on-failure -L gtest -j 8)
