# Shared steps of the tshark decode checks (sourced, not run): a work folder
# the unprivileged decoder can reach, tshark reading a pcap as nobody with
# an empty private configuration, and field expectations per frame.
#
#   tshark_check_init                 # sets $work, removed on exit
#   tshark_decode <pcap> <tshark args...>  # writes $work/decoded.txt
#   expect_frames <count>             # frame count, no malformed/expert mark
#   expect <frame> <text>             # the decoded frame contains <text>
#   tshark_check_done <summary>       # exits 1 with the output on failures
command -v tshark >/dev/null || { echo "tshark is not installed (scripts/install-deps.sh)"; exit 1; }

failures=0

tshark_check_init() {
  # Under /tmp, so the unprivileged tshark can reach it whatever TMPDIR is.
  work="$(mktemp -d /tmp/tshark-check.XXXXXX)"
  trap 'rm -rf "$work"' EXIT
  chmod 755 "$work"
}

tshark_decode() {
  local pcap="$1"
  shift
  chmod 644 "$pcap"
  # tshark only reads a file here. It runs with an empty private
  # configuration (no personal preferences or plugins), no name resolution,
  # and, when we are root, as nobody: its dissectors never run with root
  # rights.
  mkdir -p -m 755 "$work/config"
  local run=(env HOME="$work/config" WIRESHARK_CONFIG_DIR="$work/config" tshark -n -r "$pcap" "$@" -V)
  if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    run=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${run[@]}")
  fi
  "${run[@]}" >"$work/decoded.txt" 2>"$work/stderr.txt" || {
    cat "$work/stderr.txt"
    exit 1
  }
}

# The decoded text of frame N (1-based).
frame() { awk -v n="$1" '/^Frame [0-9]+:/ { f = ($2 == n ":") } f' "$work/decoded.txt"; }

expect() {
  if ! frame "$1" | grep -qF -- "$2"; then
    echo "frame $1: missing \"$2\""
    failures=$((failures + 1))
  fi
}

expect_frames() {
  local frames
  frames="$(grep -c '^Frame [0-9]*:' "$work/decoded.txt" || true)"
  [ "$frames" = "$1" ] || { echo "expected $1 frames, tshark decoded $frames"; failures=$((failures + 1)); }
  if grep -qiE 'malformed|Expert Info \((Error|Warning)' "$work/decoded.txt"; then
    grep -iE 'malformed|Expert Info' "$work/decoded.txt"
    failures=$((failures + 1))
  fi
}

tshark_check_done() {
  if [ "$failures" -ne 0 ]; then
    echo "--- tshark output"
    cat "$work/decoded.txt"
    exit 1
  fi
  echo "$1"
}
