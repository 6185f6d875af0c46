#!/usr/bin/env bash
# Peak memory (maximum resident set) of rendering a 100-frame 512 x 512
# file, uncompressed, RLE, JPEG lossless and JPEG-LS: one frame and all
# frames with quelix, one frame with DCMTK's dcmj2pnm (dcml2pnm for
# JPEG-LS, which dcmj2pnm does not decode). quelix decodes one frame at a
# time, so all frames should cost about what one does. Not a test: run it
# by hand.
#   QUELIX=path/to/quelix  the tool to measure (default: built with the release preset)
set -euo pipefail
cd "$(dirname "$0")/.."
quelix=${QUELIX:-build/release/tools/quelix/quelix}
if [ ! -x "${quelix}" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc)" --target quelix
fi
for tool in dcmj2pnm dcml2pnm /usr/bin/time; do
  command -v "${tool}" >/dev/null || { echo "${tool} not found (Debian packages dcmtk, time)"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
source bench/frame_files.sh
make_frame_files "${work}"

peak() { /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -1; }
printf "%-28s %12s %12s %12s\n" "file" "quelix 1" "quelix all" "DCMTK 1"
for name in frames frames_rle frames_jpeg frames_jpegls; do
  in="${work}/${name}.dcm"
  one=$(peak "${quelix}" render "${in}" --frame 50 -o "${work}/${name}.png" --level 40 --width 400)
  # One worker: frames on several workers add a frame each in progress.
  all=$(peak "${quelix}" render "${in}" --frame all -o "${work}/${name}_all" --level 40 --width 400 -j 1)
  dcmtk=dcmj2pnm
  [ "${name}" = frames_jpegls ] && dcmtk=dcml2pnm
  d=$(peak "${dcmtk}" +F 50 +Ww 40 400 "${in}" "${work}/${name}_d.pgm")
  printf "%-28s %9s KB %9s KB %9s KB\n" "${name} ($(( $(stat -c %s "${in}") / 1000000 )) MB)" "${one}" "${all}" "${d}"
done
