# Sourced by the frame benchmarks: make_frame_files DIR writes the sample
# slice scaled to 512 x 512 as 100 frames, each a little brighter
# (DIR/frames.dcm), and its RLE, JPEG lossless and JPEG-LS copies made by
# DCMTK (frames_rle.dcm, frames_jpeg.dcm, frames_jpegls.dcm).
make_frame_files() {
  local dir=$1 tool
  for tool in dcmcrle dcmcjpeg dcmcjpls; do
    command -v "${tool}" >/dev/null || { echo "${tool} not found (Debian package dcmtk)"; exit 1; }
  done
  /usr/bin/python3 bench/scaled_sample.py data/CT_small.dcm "${dir}/frames.dcm" 100
  dcmcrle "${dir}/frames.dcm" "${dir}/frames_rle.dcm"
  dcmcjpeg --encode-lossless-sv1 "${dir}/frames.dcm" "${dir}/frames_jpeg.dcm"
  dcmcjpls "${dir}/frames.dcm" "${dir}/frames_jpegls.dcm"
}
