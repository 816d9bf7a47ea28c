#!/bin/sh
# Runs a dialog test on an X server of its own (xvfb-run picks a free
# display), with a private runtime and temporary directory that must be empty
# once the program has ended.
#   run_x11.sh XVFB_RUN PROGRAM ARGS... (the last argument: an output directory, made here)
set -eu
xvfb_run=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/kvo-dialogs-x11-XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir -m 0700 "$dir/runtime" "$dir/tmp"
for last; do :; done
mkdir -p "$last"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
status=0
XDG_RUNTIME_DIR="$dir/runtime" "$xvfb_run" -a -s "-screen 0 1024x768x24" \
  env TMPDIR="$dir/tmp" "$@" || status=$?
if [ -n "$(ls -A "$dir/tmp")" ]; then
  echo "left behind after exit:" >&2
  find "$dir/tmp" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
