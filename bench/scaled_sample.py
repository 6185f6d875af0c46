"""The sample slice scaled to 512 x 512 (each pixel four times in each
direction), FRAMES frames each a little brighter; with RAW, frame 1's
stored values raw too (for an HTJ2K encoder).

    python3 bench/scaled_sample.py SAMPLE.dcm OUT.dcm FRAMES [RAW]
"""
import array
import sys

import pydicom

ds = pydicom.dcmread(sys.argv[1])
frames = int(sys.argv[3])
base = array.array('h')
base.frombytes(ds.PixelData)
frame = array.array('h')
for y in range(512):
    for v in base[(y // 4) * 128:(y // 4) * 128 + 128]:
        frame.extend([v] * 4)
data = bytearray()
for i in range(frames):
    data += array.array('h', (v + i % 7 for v in frame)).tobytes()
ds.Rows, ds.Columns = 512, 512
if frames > 1:
    ds.NumberOfFrames = frames
ds.PixelData = bytes(data)
ds.save_as(sys.argv[2])
if len(sys.argv) > 4:
    with open(sys.argv[4], 'wb') as raw:
        raw.write(frame.tobytes())
