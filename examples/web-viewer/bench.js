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

// Milliseconds per call of f(i), over enough calls for the coarse clock.
function time(f, calls) {
  f(0);
  const start = performance.now();
  for (let i = 0; i < calls; ++i) f(i);
  return (performance.now() - start) / calls;
}

function jsTable(level, width, lut) {
  for (let v = -32768; v <= 32767; ++v) lut[v + 32768] = ramp(v, level, width);
}

export async function runBenchmark() {
  const modules = { simd: await QuelixMan.load({ simd: true }), plain: await QuelixMan.load({ simd: false }) };
  const results = [];
  for (const size of [512, 4096]) {
    const samples = slice(size);
    const n = samples.length;
    const calls = size === 512 ? 200 : 8;
    // A change of window every call: the level alternates.
    const levelOf = (i) => 40 + (i & 1);
    const width = 400;
    const row = (name, ms, rgbaMs, off) => results.push({ size, name, ms, rgbaMs, ...off });

    // QuelixMan as a viewer uses it: the samples kept in the module's
    // memory, RGBA in an ImageData over the module's memory.
    for (const [name, q] of Object.entries(modules)) {
      const resident = q.image(samples, size, size);
      const ms = time((i) => resident.window(levelOf(i), width), calls);
      const rgbaMs = time((i) => resident.imageDataView(levelOf(i), width), calls);
      resident.close();
      const grays = q.windowImage(samples, size, size, 40, width);
      row(`QuelixMan ${name} (${q.kernelRow})`, ms, rgbaMs, {
        offRamp: offCount(samples, grays, 1, 0, ramp, 40, width),
        offLinear: offCount(samples, grays, 1, 0, linear, 40, width) });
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
    const ms = time(tableLoop, calls);
    const rgbaMs = time((i) => {
      tableLoop(i);
      for (let k = 0; k < n; ++k) rgba[k] = grayRgba[out[k]];
    }, calls);
    tableLoop(0);
    row('JS table loop', ms, rgbaMs, { offRamp: offCount(samples, out, 1, 0, ramp, 40, width),
      offLinear: offCount(samples, out, 1, 0, linear, 40, width) });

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
    const csMs = time(cornerstone, calls);
    cornerstone(0);
    row('@cornerstonejs/core CPU path', csMs, csMs, {
      offRamp: offCount(samples, canvasData, 4, 3, ramp, 40, width),
      offLinear: offCount(samples, canvasData, 4, 3, linear, 40, width) });
  }
  return results;
}
