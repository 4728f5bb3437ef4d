#!/usr/bin/env bash
# Decodes with tshark the sender report that RtcpSendPcapWriter's module
# sent and the PLI and FIR it was fed (the writer has checked that the PLI
# and the FIR naming the module became key-frame requests, and the PLI for
# another SSRC did not). Each frame must carry the expected fields and no
# malformed or expert error mark.
# Usage: rtcp_send_tshark_check.sh <path to RtcpSendPcapWriter>
set -euo pipefail

writer="$1"
source "$(dirname "$0")/../../../../scripts/tshark-check-lib.sh"

tshark_check_init
"$writer" "$work/rtcp.pcap" >"$work/expected.txt"
value() { sed -n "s/^$1=//p" "$work/expected.txt"; }
tshark_decode "$work/rtcp.pcap" -d udp.port==5004,rtcp -d udp.port==5005,rtcp
expect_frames 4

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

tshark_check_done "tshark decoded the sender report and the PLI and FIR the module acted on"
