// QuelixMan in the browser (and node): the library's exact window on
// 16-bit samples, RGBA for a canvas, and DICOM files rendered by the same
// display core as the quelix tool. See docs/web.md.
import { simd as simdSupported } from 'wasm-feature-detect';
import { CODEC_OF_SYNTAX, Codecs } from './codecs.js';
import { DicomSource, implicitVr } from './dicom_source.js';
import { RLE, encapsulatedFrame, inflaterOf, pixelBytes, swapWords, transferSyntaxOf, wordSwapped }
  from './frames.js';

const isNode = typeof process === 'object' && process.versions?.node !== undefined;

async function readModuleFile(name) {
  const url = new URL(`./wasm/${name}`, import.meta.url);
  if (isNode) {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`cannot load ${url}: ${response.status}`);
  return response.arrayBuffer();
}

// Emscripten's ES module loader looks for CommonJS names under node.
async function nodeGlobals() {
  if (!isNode || globalThis.require) return;
  const { createRequire } = await import('node:module');
  globalThis.require = createRequire(import.meta.url);
  globalThis.__dirname = new URL('./wasm/', import.meta.url).pathname;
}

async function defaultParser() {
  if (globalThis.dicomParser) return globalThis.dicomParser;
  const imported = await import('dicom-parser');
  return imported.default ?? imported;
}

// pako for deflated files: the page's (globalThis.pako, a classic script),
// else the package's import; null where neither loads (deflated files are
// then refused).
async function defaultPako() {
  if (globalThis.pako) return globalThis.pako;
  try {
    const imported = await import('pako');
    return imported.default ?? imported;
  } catch {
    return null;
  }
}

// The most a deflated data set may inflate to.
const INFLATED_LIMIT = 512 * 2 ** 20;

// A buffer in the module's memory, grown as needed.
class HeapBuffer {
  constructor(module) { this.module = module; this.address = 0; this.size = 0; }
  reserve(bytes) {
    if (bytes > this.size) {
      if (this.address) this.module._free(this.address);
      this.address = this.module._malloc(bytes);
      if (!this.address) throw new RangeError(`cannot allocate ${bytes} bytes`);
      this.size = bytes;
    }
    return this.address;
  }
  bytes(length) { return this.module.HEAPU8.subarray(this.address, this.address + length); }
}

function checkSize(samples, width, height) {
  if (!(samples instanceof Int16Array)) throw new TypeError('samples must be an Int16Array');
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1)
    throw new RangeError(`width and height must be whole numbers from 1, got ${width} x ${height}`);
  if (samples.length < width * height)
    throw new RangeError(`${samples.length} samples for a ${width} x ${height} image`);
}

// Opaque RGBA of n grays at address, copied into `into` (an ImageData or
// {data} of n pixels) or into a new ImageData ({data, width, height} outside
// a browser).
function rgbaOf(module, address, n, width, height, into, buffer) {
  const out = buffer.reserve(4 * n);
  module.Windowing.rgba(address, n, out);
  if (into) {
    if (into.data.length !== 4 * n) throw new RangeError(`into holds ${into.data.length / 4} pixels, not ${n}`);
    into.data.set(module.HEAPU8.subarray(out, out + 4 * n));
    return into;
  }
  const data = new Uint8ClampedArray(4 * n);
  data.set(module.HEAPU8.subarray(out, out + 4 * n));
  return typeof ImageData === 'function' ? new ImageData(data, width, height) : { data, width, height };
}

function rejected(level, windowWidth) {
  throw new RangeError(`the library rejects level ${level} width ${windowWidth} ` +
    '(16-bit window: level -32768..32767, width 1..32767)');
}

// Samples kept in the module's memory for re-windowing (a viewer's image):
// each change of window converts them where they are.
export class WindowedImage {
  constructor(quelix, samples, width, height) {
    checkSize(samples, width, height);
    this.quelix = quelix;
    this.width = width;
    this.height = height;
    const module = quelix.module;
    this.samples = new HeapBuffer(module);
    this.grays = new HeapBuffer(module);
    this.rgba = new HeapBuffer(module);
    const n = width * height;
    // Reserved first: growing the memory replaces HEAPU8.
    const address = this.samples.reserve(2 * n);
    this.grays.reserve(n);
    module.HEAPU8.set(new Uint8Array(samples.buffer, samples.byteOffset, 2 * n), address);
  }

  // The 8-bit pixels: a view of the module's memory, valid until the next call.
  window(level, windowWidth) {
    if (!this.quelix.windowing.window(this.samples.address, this.width, this.height, level, windowWidth,
      this.grays.address))
      rejected(level, windowWidth);
    return this.grays.bytes(this.width * this.height);
  }

  // The window's opaque RGBA, made in one pass in WebAssembly, at an
  // address of the module's memory.
  rgbaAddress(level, windowWidth) {
    const n = this.width * this.height;
    const out = this.rgba.reserve(4 * n);
    if (!this.quelix.windowing.windowRgba(this.samples.address, this.width, this.height, level,
      windowWidth, out))
      rejected(level, windowWidth);
    return out;
  }

  // The window as opaque RGBA made in WebAssembly, into `into` if given.
  imageData(level, windowWidth, into = undefined) {
    const n = this.width * this.height;
    const out = this.rgbaAddress(level, windowWidth);
    const rgba = this.quelix.module.HEAPU8.subarray(out, out + 4 * n);
    if (into) {
      if (into.data.length !== 4 * n) throw new RangeError(`into holds ${into.data.length / 4} pixels, not ${n}`);
      into.data.set(rgba);
      return into;
    }
    const data = new Uint8ClampedArray(rgba);
    return typeof ImageData === 'function' ? new ImageData(data, this.width, this.height)
      : { data, width: this.width, height: this.height };
  }

  // The same without the copy: an ImageData over the module's memory, for
  // putImageData at once (valid until the next call). The same ImageData
  // each call while the memory has not grown.
  imageDataView(level, windowWidth) {
    const out = this.rgbaAddress(level, windowWidth);
    const buffer = this.quelix.module.HEAPU8.buffer;
    if (!this.view || this.view.data.buffer !== buffer || this.view.data.byteOffset !== out) {
      const data = new Uint8ClampedArray(buffer, out, 4 * this.width * this.height);
      this.view = typeof ImageData === 'function' ? new ImageData(data, this.width, this.height)
        : { data, width: this.width, height: this.height };
    }
    return this.view;
  }

  close() {
    for (const b of [this.samples, this.grays, this.rgba]) if (b.address) this.quelix.module._free(b.address);
  }
}

// The options of renderDicom, checked as the tool's command line checks
// them; errors name the option.
function checkedOptions(options) {
  const known = ['frame', 'window', 'voiLut', 'level', 'width', 'strict', 'bits', 'name'];
  for (const key of Object.keys(options))
    if (!known.includes(key)) throw new TypeError(`unexpected option '${key}'`);
  const positive = (name) => {
    const v = options[name];
    if (v === undefined || v === null) return undefined;
    if (!Number.isInteger(v)) throw new TypeError(`${name} must be a whole number`);
    if (v < 1 || v > 0x7fffffff) throw new RangeError(`${name} must be 1 or more, got ${v}`);
    return v;
  };
  const o = { name: String(options.name ?? 'input'), strict: Boolean(options.strict) };
  o.window = positive('window');
  o.voiLut = positive('voiLut');
  o.width = positive('width');
  const level = options.level ?? undefined;
  if ((level === undefined) !== (o.width === undefined))
    throw new TypeError('level and width go together');
  if (o.width !== undefined && (o.window !== undefined || o.voiLut !== undefined))
    throw new TypeError('level/width, window and voiLut exclude each other');
  if (o.window !== undefined && o.voiLut !== undefined)
    throw new TypeError('window and voiLut exclude each other');
  if (level !== undefined) {
    if (!Number.isInteger(level)) throw new TypeError('level must be a whole number');
    if (level < -0x80000000 || level > 0x7fffffff)
      throw new RangeError(`level ${level} is beyond 32 bits`);
    o.level = level;
  }
  if (options.bits !== undefined && options.bits !== null) {
    if (options.bits !== 12 && options.bits !== 16) throw new RangeError('bits must be 12 or 16');
    o.bits = options.bits;
  }
  if (options.frame === 'all') o.all = true;
  else o.frame = positive('frame') ?? 1;
  return o;
}

// The data set of a file, and the codec its frames need (loaded), if any.
async function parseFile(quelix, buffer) {
  const bytes = buffer instanceof Uint8Array ? buffer : new Uint8Array(buffer);
  let dataSet;
  try {
    const inflater = quelix.pako ? inflaterOf(quelix.pako, INFLATED_LIMIT) : undefined;
    dataSet = quelix.dicomParser.parseDicom(bytes, { vrCallback: implicitVr, inflater });
  } catch (e) {
    if (e?.refusal) throw e;
    const reason = e?.exception ?? e?.message ?? String(e);
    throw new Error(`cannot read as DICOM (truncated, or not a DICOM file): ${reason}`);
  }
  const name = CODEC_OF_SYNTAX.get(transferSyntaxOf(dataSet).uid);
  const codec = name && (await quelix.codecs.load(name)) ? name : null;
  return { dataSet, codec };
}

// One DICOM file opened for display: its frames rendered by the core, with
// the file's display or a window the caller gives (modality units).
export class DicomImage {
  // dataSet: parsed by parseFile; codec: the name of the loaded codec its
  // frames need, or null.
  constructor(quelix, dataSet, codec, options) {
    this.quelix = quelix;
    this.dataSet = dataSet;
    this.syntax = transferSyntaxOf(dataSet);
    const module = quelix.module;
    this.pixels = new HeapBuffer(module);
    this.frameBuffer = new HeapBuffer(module);
    this.source = new DicomSource(dataSet);
    this.codec = codec;
    this.framed = this.syntax.uid === RLE || codec !== null;  // frames cut out one at a time
    const native = dataSet.elements.x7fe00010 ? pixelBytes(dataSet, this.syntax, codec !== null) : null;
    const length = native ? native.length : 0;
    const address = this.pixels.reserve(Math.max(1, length));
    if (native) {
      module.HEAPU8.set(native, address);
      if (wordSwapped(dataSet, this.syntax)) swapWords(module.HEAPU8.subarray(address, address + length));
    }
    this.render_ = new module.DicomRender(this.source, {
      ...options, transferSyntax: this.syntax.uid, transferSyntaxName: this.syntax.name,
      encapsulated: this.framed, rle: this.syntax.uid === RLE,
    }, address, length);
    if (!dataSet.elements.x7fe00010) throw new Error('no pixel data');
    this.frames = this.render_.frames();
    this.rows = this.render_.rows();
    this.columns = this.render_.columns();
  }

  // Frame (from 1): {width, height, pixels (a copy), level, windowWidth}.
  // window: {level, width} or null for the file's display; decorations:
  // the library's gray bar and window values drawn on the picture.
  render(frame, window = null, decorations = false) {
    let address = 0;
    let length = 0;
    if (this.framed && frame >= 1 && frame <= this.frames) {
      let bytes = encapsulatedFrame(this.quelix.dicomParser, this.dataSet, this.frames, frame - 1);
      if (this.codec) bytes = this.decoded(frame, bytes);
      length = bytes.length;
      address = this.frameBuffer.reserve(Math.max(1, length));
      this.quelix.module.HEAPU8.set(bytes, address);
    }
    const r = this.render_.render(frame, window ? window.level : 0, window ? window.width : 0,
      decorations, address, length);
    return { ...r, pixels: r.pixels.slice() };
  }

  // A compressed frame's samples; refuses a frame of another size.
  decoded(frame, bytes) {
    const samples = this.quelix.codecs.decode(this.codec, this.syntax, bytes);
    const expected = this.rows * this.columns * (this.dataSet.uint16('x00280100') / 8);
    if (samples.length !== expected)
      throw new Error(`frame ${frame} decodes to ${samples.length} bytes, ${expected} expected`);
    return samples;
  }

  info() {
    const windows = [];
    for (let i = 0; i < this.render_.windows(); ++i) windows.push(this.render_.storedWindow(i));
    return {
      rows: this.rows, columns: this.columns, frames: this.frames,
      photometric: this.render_.photometric(), windows, voiLuts: this.render_.voiLuts(),
      function: this.render_.voiFunction(), transferSyntax: this.syntax.uid,
      transferSyntaxName: this.syntax.name, warnings: this.render_.warnings(),
      kernelRow: this.quelix.kernelRow,
    };
  }

  close() {
    this.render_.delete();
    for (const b of [this.pixels, this.frameBuffer]) if (b.address) this.quelix.module._free(b.address);
  }
}

export class QuelixMan {
  // options.simd: true or false forces a module (default: SIMD where the
  // engine validates it); options.dicomParser: the dicom-parser namespace
  // (default: globalThis.dicomParser, else the package's import);
  // options.codecBase: in a browser, the URL of the codecs' .wasm files;
  // options.pako: pako for deflated files (default: globalThis.pako, else
  // the package's import).
  static async load(options = {}) {
    const simd = options.simd ?? await simdSupported();
    const variant = simd ? 'simd' : 'plain';
    await nodeGlobals();
    const [{ default: factory }, wasmBinary, dicomParser, pako] = await Promise.all([
      import(`./wasm/quelixman_${variant}.js`), readModuleFile(`quelixman_${variant}.wasm`),
      options.dicomParser ?? defaultParser(), options.pako ?? defaultPako(),
    ]);
    const module = await factory({ wasmBinary });
    const quelix = new QuelixMan(module, simd, dicomParser, new Codecs(options.codecBase));
    quelix.pako = pako;
    return quelix;
  }

  constructor(module, simd, dicomParser, codecs) {
    this.module = module;
    this.codecs = codecs;
    this.simd = simd;
    this.dicomParser = dicomParser;
    this.kernelRow = module.kernelRow();
    this.windowing = new module.Windowing();
    this.grays = new HeapBuffer(module);
    this.rgba = new HeapBuffer(module);
  }

  // Samples kept in the module's memory for repeated windowing.
  image(samples, width, height) { return new WindowedImage(this, samples, width, height); }

  // The 8-bit pixels of samples under level/windowWidth by the library's
  // 16-bit window (a copy).
  windowImage(samples, width, height, level, windowWidth) {
    const image = this.image(samples, width, height);
    try {
      return image.window(level, windowWidth).slice();
    } finally {
      image.close();
    }
  }

  // The same as opaque RGBA made in WebAssembly: an ImageData in a browser,
  // {data, width, height} elsewhere; into: an ImageData to fill instead.
  toImageData(samples, width, height, level, windowWidth, into = undefined) {
    const image = this.image(samples, width, height);
    try {
      return image.imageData(level, windowWidth, into);
    } finally {
      image.close();
    }
  }

  // 8-bit grays (a rendered frame's pixels) as RGBA made in WebAssembly.
  graysToImageData(pixels, width, height, into = undefined) {
    const n = width * height;
    const address = this.grays.reserve(n);
    this.module.HEAPU8.set(pixels.subarray(0, n), address);
    return rgbaOf(this.module, this.grays.address, n, width, height, into, this.rgba);
  }

  // Opens a file for repeated rendering (a viewer): see DicomImage.
  async openDicom(buffer, options = {}) {
    const o = checkedOptions(options);
    const { dataSet, codec } = await parseFile(this, buffer);
    return new DicomImage(this, dataSet, codec, o);
  }

  // The file's frame (options.frame, default 1) or all its frames
  // (frame: 'all', stacked) as quelix render gives them: the same bytes.
  async renderDicom(buffer, options = {}) {
    const o = checkedOptions(options);
    const { dataSet, codec } = await parseFile(this, buffer);
    const image = new DicomImage(this, dataSet, codec, o);
    try {
      const first = o.all ? 1 : o.frame;
      const last = o.all ? image.frames : o.frame;
      const window = o.width !== undefined ? { level: o.level, width: o.width } : null;
      const parts = [];
      for (let f = first; f <= last; ++f) parts.push(image.render(f, window));
      const { width, height } = parts[0];
      const pixels = new Uint8Array(width * height * parts.length);
      parts.forEach((p, i) => {
        if (p.width !== width || p.height !== height)
          throw new Error(`frame ${first + i} differs in size from frame ${first}`);
        pixels.set(p.pixels, i * width * height);
      });
      return { width, height, frames: parts.length, pixels, info: image.info() };
    } finally {
      image.close();
    }
  }
}

export default QuelixMan;
