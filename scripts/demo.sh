#!/usr/bin/env bash
# The relay through the tandrel add-on (examples/relay).
#   make demo               serves the page on 127.0.0.1 and prints its address
#   make demo HEADLESS=1    drives two headless Chromium instances itself and
#                           prints what the subscriber decoded
#   FRAMES=1 with either    the media goes through the glavin frame add-ons
#   RANKING=1 with either   several publishers' audio ranked by loudness (sonvex)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
export ADDON_DIR="$ROOT/build/plain/addons"
road=()
if [ -n "${FRAMES:-}" ]; then road=(--frames); fi
if [ -n "${RANKING:-}" ]; then road=(--ranking); fi

if [ -n "${HEADLESS:-}" ]; then
  echo "demo: headless Chromium A publishes its fake camera and microphone to the add-on;"
  echo "      the add-on relays A's stream to a subscriber stream; Chromium B receives it,"
  echo "      first with its own offer, then with the add-on's offer. Everything runs on"
  echo "      127.0.0.1 in a network namespace of its own."
  if [ -n "${FRAMES:-}" ]; then
    echo "      FRAMES: A's media goes through the frame constructors and packetizers;"
    echo "      B subscribes with the add-on's offer only."
  fi
  if [ -n "${RANKING:-}" ]; then
    echo "      RANKING: instead, three pages publish tones of different loudness, a fourth"
    echo "      subscribes, and the demo prints the rank changes its page shows."
  fi
  echo
  # A network namespace of its own: as root a plain one, otherwise one inside
  # a user namespace.
  if [ "$(id -u)" -eq 0 ]; then unshare_net=(unshare -n); else unshare_net=(unshare -r -n); fi
  timeout -k 5 170 "${unshare_net[@]}" sh -c "ip link set lo up && exec node examples/relay/headless.js ${road[*]:-}"
  echo
  if [ -n "${RANKING:-}" ]; then
    echo "demo: done: the ranking followed the loudest publisher."
  elif [ -n "${FRAMES:-}" ]; then
    echo "demo: done: B decoded what A published, through the frame add-ons."
  else
    echo "demo: done: B decoded what A published, relayed stream to stream by the add-on."
  fi
else
  echo "demo: the relay page: Publish sends your camera and microphone to the add-on,"
  echo "      Subscribe receives them back, relayed by the add-on from the publisher"
  echo "      stream to the subscriber stream. The add-on gathers on 127.0.0.1 only:"
  echo "      open the address in Chromium started with --allow-loopback-in-peer-connection."
  echo "      (make demo HEADLESS=1 runs the same with two headless Chromium instances.)"
  echo
  exec node examples/relay/server.js "${PORT:-8080}" ${road[@]+"${road[@]}"}
fi
