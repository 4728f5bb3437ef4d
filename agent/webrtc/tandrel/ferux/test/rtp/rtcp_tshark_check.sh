#!/usr/bin/env bash
# Decodes the RTCP feedback written by RtcpPcapWriter with tshark and checks
# each frame for the fields it must carry and for any malformed or expert
# error mark. Usage: rtcp_tshark_check.sh <path to RtcpPcapWriter>
set -euo pipefail

writer="$1"
source "$(dirname "$0")/../../../../../../scripts/tshark-check-lib.sh"

tshark_check_init
"$writer" "$work/feedback.pcap"
tshark_decode "$work/feedback.pcap" -d udp.port==5005,rtcp
expect_frames 4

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

tshark_check_done "tshark decoded PLI, FIR, REMB and NACK: all fields as built"
