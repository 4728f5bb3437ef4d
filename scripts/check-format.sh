#!/usr/bin/env bash
# Checks that every C and C++ source of the tree is formatted as its nearest
# .clang-format says (the root one, and platform/webrtc's own). With --fix,
# formats them in place instead.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
CLANG_FORMAT="${CLANG_FORMAT:-clang-format}"

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.cc' '*.h' '*.hpp' '*.c')
else
  mapfile -t files < <(find agent core platform tools bench fuzz examples \
    -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.h' -o -name '*.hpp' -o -name '*.c' \) | sort)
fi

if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 64 "$CLANG_FORMAT" -i
  exit 0
fi

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! printf '%s\0' "${files[@]}" | xargs -0 -n 64 "$CLANG_FORMAT" --dry-run --Werror 2>"$log"; then
  # The files to format, or what clang-format said when it could not run.
  { grep -E '^[^ ].*: error:' "$log" || cat "$log"; } | sed 's/: error:.*//' | sort -u | head -50
  echo "format check failed: run scripts/check-format.sh --fix" >&2
  exit 1
fi
echo "format check: ${#files[@]} files as .clang-format says"
