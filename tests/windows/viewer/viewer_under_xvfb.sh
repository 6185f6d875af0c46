#!/usr/bin/env bash
# The Win32 viewer driven as a user would, headless: on a virtual X screen
# (Xvfb) under Wine it shows a test image of three sample values full screen; the test
# takes a screenshot, drags with the right mouse button, takes another, then
# switches to the double window with the D key and takes a third. Each
# screenshot must show the samples in the grays of the window the title
# names, and the drag must have changed that window.
#
# The viewer gets a Wine prefix of its own (kept in WORK_DIR/wine-prefix):
# a prefix's desktop takes its display driver from the process that started
# it, and the shared test prefix is started without any display.
#
# viewer_under_xvfb.sh VIEWER.exe WORK_DIR CMAKE CHECKER WINE WINEBOOT WINESERVER DLL_DIR
set -euo pipefail
viewer=$1 work=$2 cmake=$3 checker=$4 wine=$5 wineboot=$6 wineserver=$7 dll_dir=$8

for tool in Xvfb xdotool xwd; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed (packages xvfb, xdotool, x11-apps); the viewer was not run"
    exit 0
  fi
done

mkdir -p "$work"
rm -f "$work"/*.xwd "$work"/*.check "$work"/*.log "$work/display"
export WINEPREFIX="$work/wine-prefix" WINEDEBUG=-all WINEPATH="Z:$dll_dir"
# 96 x 32 samples in three bands of -100, 200 and 450, stored in a 16-bit
# PGM as sample + 1024, big-endian: 924 = 0x039c, 1224 = 0x04c8,
# 1474 = 0x05c2. A drag moves 200 along the ramp; the double window then
# brings 450, white above the single window, onto the upper window's ramp.
samples="-100;200;450"
{
  printf 'P5\n96 32\n65535\n'
  for ((y = 0; y < 32; ++y)); do
    for ((x = 0; x < 32; ++x)); do printf '\x03\x9c'; done
    for ((x = 0; x < 32; ++x)); do printf '\x04\xc8'; done
    for ((x = 0; x < 32; ++x)); do printf '\x05\xc2'; done
  done
} > "$work/bands.pgm"

pids=()
cleanup() {
  "$wineserver" -k 2>/dev/null || true # this prefix's processes only
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -br 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for ((i = 0; i < 100; ++i)); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"

"$wineboot" --init >"$work/wineboot.log" 2>&1 # fast once the prefix exists
(cd "$work" && exec "$wine" "$viewer" --fullscreen --window 40 400 bands.pgm 1024) >"$work/viewer.log" 2>&1 &
pids+=($!)

# The viewer sets its title to the applied window after each repaint.
title_after() {  # waits until the title differs from $1, prints it
  local title=""
  for ((i = 0; i < 300; ++i)); do
    title=$(xdotool search --name 'QuelixMan viewer - ' getwindowname 2>/dev/null | head -n 1 || true)
    if [ -n "$title" ] && [ "$title" != "$1" ]; then
      echo "$title"
      return 0
    fi
    sleep 0.1
  done
  echo "the viewer's title stayed \"$1\"; its output:" >&2
  cat "$work/viewer.log" >&2
  return 1
}
# Wine copies a window's drawing to the X server a moment after the paint
# that the title follows, so a screenshot is taken again until it shows the
# window (at most 10 tries): a wrong picture never turns right.
check_screen() {  # NAME TITLE
  for ((try = 1; try <= 10; ++try)); do
    sleep 0.3
    xwd -root -silent >"$work/$1.xwd"
    if "$cmake" -DSHOT="$work/$1.xwd" -DTITLE="$2" -DSAMPLES="$samples" -P "$checker" \
      >"$work/$1.check" 2>&1; then
      cat "$work/$1.check"
      return 0
    fi
  done
  cat "$work/$1.check"
  return 1
}

before=$(title_after "")
check_screen before "$before"

xdotool mousemove 320 240 mousedown 3
for step in 1 2 3 4 5; do xdotool mousemove $((320 + 10 * step)) $((240 + 4 * step)); done
xdotool mouseup 3
after=$(title_after "$before")
check_screen after_drag "$after"

window=$(xdotool search --name 'QuelixMan viewer - ' | head -n 1)
xdotool windowfocus "$window" key D || xdotool key D
double=$(title_after "$after")
case "$double" in *L1*) ;; *) echo "D did not switch to the double window: \"$double\""; exit 1 ;; esac
check_screen double "$double"
echo "viewer: \"$before\" -> drag -> \"$after\" -> D -> \"$double\""
