// The viewer's benchmark mode (window.viewer.benchmark(), run by
// web/bench/bench_browser.mjs): one change of window (the table and the
// conversion, and with RGBA) at 512² and 4096², QuelixMan's SIMD and plain
// modules against a JavaScript table loop and @cornerstonejs/core's CPU
// path (generateLut + storedPixelDataToCanvasImageData), each result's
// pixels counted against the library's ramp and the DICOM LINEAR formula.
import { QuelixMan } from './quelixman/quelixman.js';
import generateLut from './vendor/cornerstone/generateLut.js';
import storedPixelDataToCanvasImageData from './vendor/cornerstone/storedPixelDataToCanvasImageData.js';

// A CT-like slice: smooth structures from -1000 to 1500 with noise.
function slice(size) {
  const samples = new Int16Array(size * size);
  let x = 12345;
  for (let y = 0; y < size; ++y)
    for (let c = 0; c < size; ++c) {
      x = (x * 1103515245 + 12345) >>> 0;
      const r = Math.hypot(c - size / 2, y - size / 2) / (size / 2);
      const base = r > 0.9 ? -1000 : r > 0.8 ? 700 : 40 + 60 * Math.sin(c / 17) * Math.cos(y / 23);
      samples[y * size + c] = base + ((x >>> 16) % 41) - 20;
    }
  return samples;
}

// The library's ramp and DICOM LINEAR (rounded half up), per sample.
function ramp(v, level, width) {
  const lo = level - Math.ceil(width / 2);
  if (v <= lo) return 0;
  if (v > level + Math.floor(width / 2)) return 255;
  return Math.floor((510 * (v - lo) + width) / (2 * width));
}
function linear(v, c, w) {
  const num = 255 * (2 * (v - c) + 1 + (w - 1));
  const den = 2 * (w - 1);
  return Math.min(255, Math.max(0, Math.floor((2 * num + den) / (2 * den))));
}

function offCount(samples, grays, stride, offset, rule, level, width) {
  let off = 0;
  for (let i = 0; i < samples.length; ++i) off += grays[i * stride + offset] !== rule(samples[i], level, width);
  return off;
}

// Milliseconds per call of f(i) over `calls` calls (enough for the coarse
// clock), from call `first` on.
function batch(f, first, calls) {
  const start = performance.now();
  for (let i = first; i < first + calls; ++i) f(i);
  return (performance.now() - start) / calls;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const m = sorted.length >> 1;
  return sorted.length % 2 ? sorted[m] : (sorted[m - 1] + sorted[m]) / 2;
}

// Each contender's median milliseconds per call: all warmed up first (the
// engines compile WebAssembly and JavaScript hot code in tiers, the first
// calls in a baseline compiler), then `repetitions` rounds, each timing one
// batch of every contender in turn, the order turned round every round.
function timeContenders(contenders, calls, repetitions) {
  for (const c of contenders) {
    const until = performance.now() + 150;
    for (let i = 0; performance.now() < until || i < 4; i += calls) batch(c.f, i, calls);
  }
  const times = contenders.map(() => []);
  for (let r = 0; r < repetitions; ++r) {
    const order = contenders.map((_, i) => i);
    if (r % 2) order.reverse();
    for (const i of order) times[i].push(batch(contenders[i].f, 0, calls));
  }
  return times.map(median);
}

function jsTable(level, width, lut) {
  for (let v = -32768; v <= 32767; ++v) lut[v + 32768] = ramp(v, level, width);
}

// rows: one per contender and size, with the median milliseconds per
// change of window without (ms) and with RGBA (rgbaMs), and the result's
// pixels off the library's ramp and off DICOM LINEAR.
export async function runBenchmark({ repetitions = 9 } = {}) {
  const modules = { simd: await QuelixMan.load({ simd: true }), plain: await QuelixMan.load({ simd: false }) };
  const results = [];
  for (const size of [512, 4096]) {
    const samples = slice(size);
    const n = samples.length;
    const calls = size === 512 ? 300 : 4;
    // A change of window every call: the level alternates.
    const levelOf = (i) => 40 + (i & 1);
    const width = 400;
    const rows = [];
    const contenders = [];
    const offOf = (grays, stride, offset) => ({ offRamp: offCount(samples, grays, stride, offset, ramp, 40, width),
      offLinear: offCount(samples, grays, stride, offset, linear, 40, width) });

    // QuelixMan as a viewer uses it: the samples kept in the module's
    // memory, RGBA in an ImageData over the module's memory (the alpha byte
    // of RGBA pixel i is at 4 i + 3, the gray at 4 i).
    const resident = [];
    for (const [name, q] of Object.entries(modules)) {
      const image = q.image(samples, size, size);
      resident.push(image);
      const row = { name: `QuelixMan ${name} (${q.kernelRow})` };
      contenders.push({ row, key: 'ms', f: (i) => image.window(levelOf(i), width) });
      contenders.push({ row, key: 'rgbaMs', f: (i) => image.imageDataView(levelOf(i), width) });
      const grays = image.window(40, width).slice();
      const rgba = image.imageDataView(40, width).data.slice();
      const rgbaOff = offOf(rgba, 4, 0);
      Object.assign(row, offOf(grays, 1, 0), { rgbaOffRamp: rgbaOff.offRamp });
      rows.push(row);
    }

    const lut = new Uint8Array(65536);
    const out = new Uint8Array(n);
    const rgba = new Uint32Array(n);
    const grayRgba = new Uint32Array(256);
    for (let g = 0; g < 256; ++g) grayRgba[g] = 0xff000000 | g * 0x010101;
    const tableLoop = (i) => {
      jsTable(levelOf(i), width, lut);
      for (let k = 0; k < n; ++k) out[k] = lut[samples[k] + 32768];
    };
    const tableRow = { name: 'JS table loop' };
    contenders.push({ row: tableRow, key: 'ms', f: tableLoop });
    contenders.push({ row: tableRow, key: 'rgbaMs', f: (i) => {
      tableLoop(i);
      for (let k = 0; k < n; ++k) rgba[k] = grayRgba[out[k]];
    } });
    tableLoop(0);
    Object.assign(tableRow, offOf(out, 1, 0));
    rows.push(tableRow);

    // Cornerstone writes its grays into the alpha bytes of the canvas data
    // (drawn over black): that is its RGBA.
    let min = 32767;
    let max = -32768;
    for (const v of samples) { min = Math.min(min, v); max = Math.max(max, v); }
    const image = { minPixelValue: min, maxPixelValue: max, slope: 1, intercept: 0, isPreScaled: false,
      voxelManager: { getScalarData: () => samples }, stats: {} };
    const canvasData = new Uint8ClampedArray(4 * n);
    const cornerstone = (i) => {
      const table = generateLut(image, width, levelOf(i), false);
      storedPixelDataToCanvasImageData(image, table, canvasData);
    };
    const csRow = { name: '@cornerstonejs/core CPU path' };
    contenders.push({ row: csRow, key: 'rgbaMs', f: cornerstone });
    cornerstone(0);
    Object.assign(csRow, offOf(canvasData, 4, 3));
    rows.push(csRow);

    const medians = timeContenders(contenders, calls, repetitions);
    contenders.forEach((c, i) => { c.row[c.key] = medians[i]; });
    csRow.ms = csRow.rgbaMs;
    for (const image of resident) image.close();
    for (const row of rows) results.push({ size, repetitions, calls, ...row });
  }
  return results;
}
