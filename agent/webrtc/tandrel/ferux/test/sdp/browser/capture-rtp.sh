#!/bin/sh
# Writes real Chromium RTP packets into test/sdp/data/rtp (one packet per
# file, the UDP payload): an audio packet with MID, a video packet with MID
# and RID, one without either, an RTX padding packet with repaired RID, and
# a two-byte-form packet. Run once, by hand, and commit the result:
#   unshare -n sh capture-rtp.sh
set -eu
HERE="$(cd "$(dirname "$0")" && pwd)"
OUT="$HERE/../data/rtp"
WORK="$(mktemp -d)"
ip link set lo up
tshark -i lo -a duration:12 -w "$WORK/rtp.pcap" -q 2>/dev/null &
TSHARK=$!
sleep 2
timeout -k 5 60 node "$HERE/capture-rtp.js"
wait "$TSHARK" || true
tshark -r "$WORK/rtp.pcap" -Y udp -T fields -e udp.payload 2>/dev/null > "$WORK/payloads.txt"
mkdir -p "$OUT"
python3 - "$WORK/payloads.txt" "$OUT" <<'PY'
import sys
def one_byte_ids(b):
    h = 12 + 4 * (b[0] & 15)
    if b[h:h + 2] != b'\xbe\xde':
        return None
    ext, i, ids = b[h + 4:h + 4 + 4 * int.from_bytes(b[h + 2:h + 4], 'big')], 0, set()
    while i < len(ext):
        if ext[i] == 0:
            i += 1
            continue
        ids.add(ext[i] >> 4)
        i += 2 + (ext[i] & 15)
    return ids
found = {}
for line in open(sys.argv[1]):
    b = bytes.fromhex(line.strip().replace(':', ''))
    if len(b) < 16 or b[0] >> 6 != 2 or 192 <= b[1] <= 223 or not b[0] & 0x10:
        continue
    audio, padded, ids = (b[1] & 0x7f) == 111, bool(b[0] & 0x20), one_byte_ids(b)
    if ids is None:
        found.setdefault('video-two-byte-form', b)
    elif audio and 4 in ids:
        found.setdefault('audio-mid', b)
    elif padded and 11 in ids:
        found.setdefault('rtx-padding-repaired-rid', b)
    elif not audio and not padded and {4, 10} <= ids:
        found.setdefault('video-mid-rid', b)
    elif not audio and not padded and not ids & {4, 10, 11}:
        found.setdefault('video-no-mid', b)
for name, b in found.items():
    open(f'{sys.argv[2]}/{name}.bin', 'wb').write(b)
    print(name, len(b))
PY
rm -rf "$WORK"
