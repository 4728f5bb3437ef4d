#!/usr/bin/env bash
# The relay through the add-ons (examples/relay).
#   make demo               the whole road: serves the page on 127.0.0.1 and
#                           prints its address; publishers' media goes through
#                           the glavin frame add-ons, their audio ranked by
#                           loudness (sonvex)
#   make demo HEADLESS=1    drives headless Chromium pages itself: the frame
#                           road (what each subscriber decoded), then the
#                           ranking (the rank changes the subscriber saw)
#   FRAMES=1 with either    the frame road without the ranking
#   STREAMS=1 with either   relayed stream to stream, without the frame add-ons
#   IP=<address>            the served run gathers on and serves at that
#                           address of this machine instead of 127.0.0.1
#                           (the headless run stays on 127.0.0.1)
# The add-ons log through log4cxx with examples/relay/log4cxx.properties
# (warnings and errors to stderr) unless LOG4CXX_CONFIGURATION names another
# file (server.js sets it).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
export ADDON_DIR="$ROOT/build/plain/addons"
if [ -n "${STREAMS:-}" ]; then road=stream
elif [ -n "${FRAMES:-}" ]; then road=frames
else road=ranking
fi

# A headless run in a loopback-only network namespace of its own: as root a
# plain one, otherwise one inside a user namespace.
headless() {
  if [ "$(id -u)" -eq 0 ]; then unshare_net=(unshare -n); else unshare_net=(unshare -r -n); fi
  timeout -k 5 170 "${unshare_net[@]}" sh -c "ip link set lo up && exec node examples/relay/headless.js $*"
  echo
}

if [ -n "${HEADLESS:-}" ]; then
  echo "demo: headless Chromium pages on 127.0.0.1, in a network namespace of their own."
  case "$road" in
    stream)
      echo "      A publishes its fake camera and microphone; the add-on relays A's stream to a"
      echo "      subscriber stream; B receives it with its own offer, then with the add-on's."
      echo
      headless
      echo "demo: done: B decoded what A published, relayed stream to stream by the add-on." ;;
    *)
      echo "      A publishes its fake camera and microphone; its media goes through the frame"
      echo "      constructors and packetizers; B subscribes with its own offer, then with the"
      echo "      add-on's, then C beside B on the same constructors."
      echo
      headless --frames
      echo "demo: B and C decoded what A published, through the frame add-ons."
      if [ "$road" = ranking ]; then
        echo
        echo "demo: now three pages publish tones of different loudness, a fourth subscribes,"
        echo "      and the relay ranks their audio by loudness onto the subscriber's audio."
        echo
        headless --ranking
        echo "demo: done: the ranking followed the loudest publisher."
      fi ;;
  esac
else
  ip="${IP:-127.0.0.1}"
  echo "demo: the relay page: Publish sends your camera and microphone to the add-on,"
  echo "      Subscribe receives them back through the add-on. The add-on gathers on"
  if [[ "$ip" == 127.* ]]; then
    echo "      $ip only: open the address in Chromium started with"
    echo "      --allow-loopback-in-peer-connection (IP=<address> for another machine)."
  else
    echo "      $ip: the browser must treat the page as a secure context (README:"
    echo "      an SSH tunnel, or Chromium's --unsafely-treat-insecure-origin-as-secure)."
  fi
  case "$road" in
    stream)  echo "      Relayed stream to stream." ;;
    frames)  echo "      Through the frame constructors and packetizers." ;;
    ranking) echo "      Through the frame constructors and packetizers; several publishers'"
             echo "      audio is ranked by loudness, and the page shows the rank changes." ;;
  esac
  echo "      (make demo HEADLESS=1 runs it with headless Chromium pages.)"
  echo
  args=()
  if [ "$road" != stream ]; then args=("--$road"); fi
  exec node examples/relay/server.js "${PORT:-8080}" --ip "$ip" ${args[@]+"${args[@]}"}
fi
