#!/bin/sh
# Runs a dialog test headless, with a private runtime and temporary
# directory; afterwards that temporary directory must be empty: whatever the
# dialogs made, including the copies handed to the desktop, is gone once the
# process has ended.
set -eu
dir=$(mktemp -d "${TMPDIR:-/tmp}/kvo-dialogs-test-XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir -m 0700 "$dir/runtime" "$dir/tmp"
export XDG_RUNTIME_DIR="$dir/runtime" TMPDIR="$dir/tmp" QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY
status=0
"$@" || status=$?
if [ -n "$(ls -A "$dir/tmp")" ]; then
  echo "left behind after exit:" >&2
  find "$dir/tmp" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
