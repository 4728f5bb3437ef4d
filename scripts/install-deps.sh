#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine needs to build and test the
# project. Idempotent: a re-run with everything present returns quickly.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

BUILD_PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
  libboost-thread-dev libboost-system-dev liblog4cxx-dev libnice-dev
  libglib2.0-dev libssl-dev libsrtp2-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
)
TEST_PACKAGES=(
  chromium tshark coturn openssl iproute2 util-linux
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-nice gstreamer1.0-libav
  # The H.265 WebRTC peer of the tests: GStreamer's webrtcbin from Python.
  python3-gi gir1.2-gstreamer-1.0 gir1.2-gst-plugins-base-1.0 gir1.2-gst-plugins-bad-1.0 gir1.2-nice-0.1
)

missing=()
# Node.js 20 with npm comes with the machine image; Debian's own nodejs only
# where none is present.
command -v node >/dev/null 2>&1 || missing+=(nodejs npm)
for p in "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # tshark asks whether non-root users may capture; answer no.
  echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages (NAN headers for the add-ons, playwright-core to drive Chromium).
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
if [ ! -d node_modules/nan ] || [ ! -d node_modules/playwright-core ] || [ package.json -nt node_modules/.install-stamp ]; then
  echo "install-deps: npm install"
  npm install --no-audit --no-fund --loglevel=error
  touch node_modules/.install-stamp
fi
