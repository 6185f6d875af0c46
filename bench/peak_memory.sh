#!/usr/bin/env bash
# Peak resident memory of rendering one large frame in every transfer
# syntax the tool decodes, the tool and its decoder workers together
# (sampled from /proc every millisecond), beside the tool's own estimate
# (what --memory is checked against) and the bound the peak above the
# processes' fixed size should keep: twice the decoded frame plus the file.
# Not a test: run it by hand.
#   BUILD=path/to/build  a release build with tests (default: build/release)
#   SIZE=N               the frame is N x N 16-bit samples (default 3000)
#   SYNTAXES="a b"       only these of: native bigendian deflated rle jpeg jpegls htj2k
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build/release}
size=${SIZE:-3000}
quelix=${build}/tools/quelix/quelix
for tool in dcmcrle dcmcjpeg dcmcjpls dcmconv ojph_compress; do
  command -v "${tool}" >/dev/null || { echo "${tool} not found (Debian dcmtk, openjph-tools)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
/usr/bin/python3 - "${work}" "${size}" <<'PY'
import sys
import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid
work, n = sys.argv[1], int(sys.argv[2])
y, x = np.mgrid[0:n, 0:n]
pixels = ((x * 7 + y * 3) % 4000 - 1000).astype(np.int16)
ds = Dataset()
ds.file_meta = FileMetaDataset()
ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
ds.file_meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.7'
ds.file_meta.MediaStorageSOPInstanceUID = generate_uid()
ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID
ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID
ds.Rows = ds.Columns = n
ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, 'MONOCHROME2'
ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 1
ds.PixelData = pixels.tobytes()
ds.is_little_endian, ds.is_implicit_VR = True, False
ds.save_as(f'{work}/native.dcm', write_like_original=False)
pixels.tofile(f'{work}/native.raw')
PY
dcmcrle "${work}/native.dcm" "${work}/rle.dcm"
dcmcjpeg --encode-lossless-sv1 "${work}/native.dcm" "${work}/jpeg.dcm"
dcmcjpls "${work}/native.dcm" "${work}/jpegls.dcm"
dcmconv +td "${work}/native.dcm" "${work}/deflated.dcm"
dcmconv +tb "${work}/native.dcm" "${work}/bigendian.dcm"
ojph_compress -i "${work}/native.raw" -o "${work}/frame.j2c" -dims "{${size},${size}}" \
  -num_comps 1 -signed true -bit_depth 16 -downsamp '{1,1}' -reversible true >/dev/null
"${build}/tests/tool/htj2k_wrap" "${work}/native.dcm" "${work}/frame.j2c" "${work}/htj2k.dcm"

# The peak of the tool and every process below it (the decoder workers
# are forked by a zygote, the tool's child), sampled every millisecond:
# the sum of their resident sizes (shared pages counted in each process that
# maps them) and of their proportional ones (shared pages split among them),
# in MiB.
peak() {
  /usr/bin/python3 - "$@" <<'PY'
import subprocess
import sys
import time


def tree(pid):
    try:
        with open(f'/proc/{pid}/task/{pid}/children') as f:
            children = [int(c) for c in f.read().split()]
    except OSError:
        return [pid]
    return [pid] + [p for c in children for p in tree(c)]


def kib(path, field):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith(field):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


tool = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
rss = pss = 0
while tool.poll() is None:
    processes = tree(tool.pid)
    rss = max(rss, sum(kib(f'/proc/{p}/status', 'VmRSS:') for p in processes))
    pss = max(pss, sum(kib(f'/proc/{p}/smaps_rollup', 'Pss:') for p in processes))
    time.sleep(0.001)
print(rss // 1024, pss // 1024)
PY
}
frame_mib=$((size * size * 2 / 1048576))
# What the processes take whatever the image: the tool's, the zygote's and a
# worker's code and libraries, measured on the 128 x 128 sample slice.
read -r fixed_rss fixed_pss < <(peak "${quelix}" render data/CT_small.dcm -o "${work}/out.png")
echo "fixed (the sample slice): ${fixed_rss} MiB resident, ${fixed_pss} MiB proportional"
printf "%-10s %8s %9s %9s %12s %9s\n" "syntax" "file MiB" "peak RSS" "peak PSS" "estimate MiB" "bound MiB"
for name in ${SYNTAXES:-native bigendian deflated rle jpeg jpegls htj2k}; do
  file="${work}/${name}.dcm"
  bytes=$(stat -c %s "${file}")
  # The estimate: the least --memory (in MiB) the tool renders the file
  # under, by bisection.
  low=1 high=65536
  while [ $((high - low)) -gt 1 ]; do
    mid=$(((low + high) / 2))
    if "${quelix}" render "${file}" -o "${work}/out.png" --memory "${mid}M" >/dev/null 2>&1; then
      high=${mid}
    else
      low=${mid}
    fi
  done
  read -r rss pss < <(peak "${quelix}" render "${file}" -o "${work}/out.png")
  printf "%-10s %8s %9s %9s %12s %9s\n" "${name}" $((bytes / 1048576)) "${rss}" "${pss}" "${high}" \
    $((2 * frame_mib + bytes / 1048576))
done
