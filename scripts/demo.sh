#!/usr/bin/env bash
# The main job. Until the add-ons are complete this runs the best
# demonstration of what is built, and says so.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
echo "demo: headless Chromium publishes its fake camera and microphone to transport-tool,"
echo "      one DTLS-SRTP transport of the connection core (ICE over libnice, DTLS, SRTP),"
echo "      on 127.0.0.1 in a network namespace of its own."
echo "demo: the peer connection, its media streams and the script add-on take no part here"
echo "      yet: the tool stands in for the connection, and nothing is relayed to subscribers."
echo
timeout -k 5 120 unshare -n sh -c \
  "ip link set lo up && exec node agent/webrtc/tandrel/ferux/test/transport/browser/browser.js build/plain/tools/transport-tool publish"
echo
echo "demo: done: the browser's media reached the transport and was decrypted, and its key-frame request reached the browser."
