#!/usr/bin/env bash
# Decodes the RTCP feedback written by RtcpPcapWriter with tshark and checks
# each frame for the fields it must carry and for any malformed or expert
# error mark. Usage: rtcp_tshark_check.sh <path to RtcpPcapWriter>
set -euo pipefail

writer="$1"
command -v tshark >/dev/null || { echo "tshark is not installed (scripts/install-deps.sh)"; exit 1; }

# Under /tmp, so the unprivileged tshark can reach it whatever TMPDIR is.
work="$(mktemp -d /tmp/rtcp-tshark.XXXXXX)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
"$writer" "$work/feedback.pcap"
chmod 644 "$work/feedback.pcap"

# tshark only reads a file here. It runs with an empty private configuration
# (no personal preferences or plugins), no name resolution, and, when we are
# root, as nobody: its dissectors never run with root rights.
mkdir -m 755 "$work/config"
run_tshark=(env HOME="$work/config" WIRESHARK_CONFIG_DIR="$work/config"
  tshark -n -r "$work/feedback.pcap" -d udp.port==5005,rtcp -V)
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  run_tshark=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${run_tshark[@]}")
fi
"${run_tshark[@]}" >"$work/decoded.txt" 2>"$work/stderr.txt" || {
  cat "$work/stderr.txt"
  exit 1
}

failures=0
# The decoded text of frame N (1-based).
frame() { awk -v n="$1" '/^Frame [0-9]+:/ { f = ($2 == n ":") } f' "$work/decoded.txt"; }
expect() {
  local n="$1" text="$2"
  if ! frame "$n" | grep -qF -- "$text"; then
    echo "frame $n: missing \"$text\""
    failures=$((failures + 1))
  fi
}

frames="$(grep -c '^Frame [0-9]*:' "$work/decoded.txt" || true)"
[ "$frames" = 4 ] || { echo "expected 4 frames, tshark decoded $frames"; failures=$((failures + 1)); }
if grep -qiE 'malformed|Expert Info \((Error|Warning)' "$work/decoded.txt"; then
  grep -iE 'malformed|Expert Info' "$work/decoded.txt"
  failures=$((failures + 1))
fi

for n in 1 2 3 4; do
  expect "$n" "Version: RFC 1889 Version (2)"
  expect "$n" "Sender SSRC: 0x55667788"
done

expect 1 "RTCP Feedback message type (FMT): Picture Loss Indication (1)"
expect 1 "Packet type: Payload-specific Feedback (206)"
expect 1 "Media source SSRC: 0x11223344"
expect 1 "[RTCP frame length check: OK - 12 bytes]"

expect 2 "RTCP Feedback message type (FMT): Full Intra Request (FIR) Command (4)"
expect 2 "Media source SSRC: 0x11223344"
expect 2 "SSRC: 0x11223344"
expect 2 "Command Sequence Number: 7"
expect 2 "[RTCP frame length check: OK - 20 bytes]"

expect 3 "RTCP Feedback message type (FMT): Application Layer Feedback (15)"
expect 3 "Media source SSRC: 0x00000000"
expect 3 "Unique Identifier: REMB"
expect 3 "Number of Ssrcs: 2"
expect 3 "BR Exp: 2"
expect 3 "Br Mantissa: 250000"
expect 3 "Maximum bit rate: 1000000"
expect 3 "SSRC: 0x11223344"
expect 3 "SSRC: 0x99aabbcc"
expect 3 "[RTCP frame length check: OK - 28 bytes]"

expect 4 "Generic negative acknowledgement (NACK) (1)"
expect 4 "Packet type: Generic RTP Feedback (205)"
expect 4 "Media source SSRC: 0x11223344"
expect 4 "NACK PID: 1000"
expect 4 "NACK BLP: 0x0005 (Frames 1001 1003 lost)"
expect 4 "[RTCP frame length check: OK - 16 bytes]"

if [ "$failures" -ne 0 ]; then
  echo "--- tshark output"
  cat "$work/decoded.txt"
  exit 1
fi
echo "tshark decoded PLI, FIR, REMB and NACK: all fields as built"
