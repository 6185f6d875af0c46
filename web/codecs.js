// JPEG baseline, JPEG-LS and JPEG 2000 frames through the Cornerstone codecs
// (npm, optional dependencies), loaded at the first file that needs one:
// under node from the packages, in a browser from the page's classic scripts
// (globalThis.libjpegturbowasm_decode, CharLSWASM, OpenJPEGWASM) with their
// .wasm files at load({codecBase}).
const isNode = typeof process === 'object' && process.versions?.node !== undefined;

const CODECS = {
  libjpeg: { global: 'libjpegturbowasm_decode',
    module: '@cornerstonejs/codec-libjpeg-turbo-8bit/decodewasmjs', decoder: 'JPEGDecoder' },
  charls: { global: 'CharLSWASM', module: '@cornerstonejs/codec-charls/decodewasmjs',
    decoder: 'JpegLSDecoder' },
  openjpeg: { global: 'OpenJPEGWASM', module: '@cornerstonejs/codec-openjpeg/decodewasmjs',
    decoder: 'J2KDecoder' },
};

export const CODEC_OF_SYNTAX = new Map([
  ['1.2.840.10008.1.2.4.50', 'libjpeg'],
  ['1.2.840.10008.1.2.4.80', 'charls'], ['1.2.840.10008.1.2.4.81', 'charls'],
  ['1.2.840.10008.1.2.4.90', 'openjpeg'], ['1.2.840.10008.1.2.4.91', 'openjpeg'],
]);

async function factoryOf(codec) {
  if (isNode) {
    const { createRequire } = await import('node:module');
    return createRequire(import.meta.url)(codec.module);
  }
  return globalThis[codec.global];
}

// The codecs loaded so far, by name; null where one cannot be loaded.
export class Codecs {
  constructor(base) { this.base = base; this.loaded = new Map(); }

  async load(name) {
    if (!this.loaded.has(name)) {
      const codec = CODECS[name];
      let instance = null;
      try {
        const factory = await factoryOf(codec);
        const options = this.base ? { locateFile: (file) => new URL(file, this.base).href } : {};
        if (factory) instance = await factory(options);
      } catch {
        instance = null;
      }
      this.loaded.set(name, instance);
    }
    return this.loaded.get(name);
  }

  // One frame's codestream decoded into its samples' little-endian bytes.
  decode(name, syntax, bytes) {
    const instance = this.loaded.get(name);
    const decoder = new instance[CODECS[name].decoder]();
    try {
      decoder.getEncodedBuffer(bytes.length).set(bytes);
      decoder.decode();
      return decoder.getDecodedBuffer().slice();
    } catch (e) {
      const reason = typeof e === 'number' ? `the codec failed (${e})` : e?.message ?? String(e);
      throw new Error(`cannot decode the transfer syntax ${syntax.name}: ${reason}`);
    } finally {
      decoder.delete();
    }
  }
}
