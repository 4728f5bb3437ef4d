#!/usr/bin/env bash
# Decodes with tshark the sender report that RtcpSendPcapWriter's module
# sent and the PLI and FIR it was fed (the writer has checked that the PLI
# and the FIR naming the module became key-frame requests, and the PLI for
# another SSRC did not). Each frame must carry the expected fields and no
# malformed or expert error mark.
# Usage: rtcp_send_tshark_check.sh <path to RtcpSendPcapWriter>
set -euo pipefail

writer="$1"
command -v tshark >/dev/null || { echo "tshark is not installed (scripts/install-deps.sh)"; exit 1; }

# Under /tmp, so the unprivileged tshark can reach it whatever TMPDIR is.
work="$(mktemp -d /tmp/rtcp-send-tshark.XXXXXX)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
"$writer" "$work/rtcp.pcap" >"$work/expected.txt"
chmod 644 "$work/rtcp.pcap"
value() { sed -n "s/^$1=//p" "$work/expected.txt"; }

# tshark only reads a file here, with an empty private configuration, no
# name resolution, and as nobody when we are root.
mkdir -m 755 "$work/config"
run_tshark=(env HOME="$work/config" WIRESHARK_CONFIG_DIR="$work/config"
  tshark -n -r "$work/rtcp.pcap" -d udp.port==5004,rtcp -d udp.port==5005,rtcp -V)
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  run_tshark=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${run_tshark[@]}")
fi
"${run_tshark[@]}" >"$work/decoded.txt" 2>"$work/stderr.txt" || {
  cat "$work/stderr.txt"
  exit 1
}

failures=0
frame() { awk -v n="$1" '/^Frame [0-9]+:/ { f = ($2 == n ":") } f' "$work/decoded.txt"; }
expect() {
  if ! frame "$1" | grep -qF -- "$2"; then
    echo "frame $1: missing \"$2\""
    failures=$((failures + 1))
  fi
}

frames="$(grep -c '^Frame [0-9]*:' "$work/decoded.txt" || true)"
[ "$frames" = 4 ] || { echo "expected 4 frames, tshark decoded $frames"; failures=$((failures + 1)); }
if grep -qiE 'malformed|Expert Info \((Error|Warning)' "$work/decoded.txt"; then
  grep -iE 'malformed|Expert Info' "$work/decoded.txt"
  failures=$((failures + 1))
fi

# The module's sender report: alone (reduced size), no report blocks.
expect 1 "Packet type: Sender Report (200)"
expect 1 "Sender SSRC: $(value ssrc)"
expect 1 "Reception report count: 0"
expect 1 "Timestamp, MSW: $(value ntp_msw)"
expect 1 "Timestamp, LSW: $(value ntp_lsw)"
expect 1 "MSW and LSW as NTP timestamp: Jan  1, 2026 00:00:"
expect 1 "RTP timestamp: $(value rtp_timestamp)"
expect 1 "Sender's packet count: $(value packets)"
expect 1 "Sender's octet count: $(value octets)"
expect 1 "[RTCP frame length check: OK - 28 bytes]"

# What the module acted on: a PLI for it and a FIR naming it second.
expect 2 "RTCP Feedback message type (FMT): Picture Loss Indication (1)"
expect 2 "Media source SSRC: $(value ssrc)"
expect 3 "RTCP Feedback message type (FMT): Full Intra Request (FIR) Command (4)"
expect 3 "SSRC: 0x99aabbcc"
expect 3 "SSRC: $(value ssrc)"
expect 3 "Command Sequence Number: 7"
# And the PLI it ignored, for another SSRC.
expect 4 "RTCP Feedback message type (FMT): Picture Loss Indication (1)"
expect 4 "Media source SSRC: 0x99aabbcc"

if [ "$failures" -ne 0 ]; then
  echo "--- tshark output"
  cat "$work/decoded.txt"
  exit 1
fi
echo "tshark decoded the sender report and the PLI and FIR the module acted on"
