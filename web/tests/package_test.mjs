// The web package under node, both modules: windowImage and toImageData
// against the window formula written out here, renderDicom against quelix
// (the same bytes, the same refusals), and the checks of its options.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { dicomFile } from './dicom_writer.mjs';
import { countDifferent, quelixPath, quelixRefusal, quelixRender } from './quelix_tool.mjs';

const { QuelixMan } = await import(join(process.env.QX_PACKAGE, 'quelixman.js'));
const ctSmall = join(process.env.QX_SOURCE_DIR, 'data/CT_small.dcm');

// 0 up to lo = L - ceil(W/2), 255 above hi = L + floor(W/2), else
// floor(255 (v - lo) / W + 1/2).
function expectedGray(v, level, width) {
  const lo = level - Math.ceil(width / 2);
  const hi = level + Math.floor(width / 2);
  if (v <= lo) return 0;
  if (v > hi) return 255;
  return Math.floor((510 * (v - lo) + width) / (2 * width));
}

function randomSamples(n, seed) {
  const samples = new Int16Array(n);
  let x = seed;
  for (let i = 0; i < n; ++i) {
    x = (x * 1103515245 + 12345) >>> 0;
    samples[i] = (x >>> 8) & 0xffff;
  }
  return samples;
}

// file written again by dcmconv with `flag` (+tb big endian, +td deflated).
function dcmconv(file, flag, name) {
  const out = join(mkdtempSync(join(tmpdir(), 'qx-web-')), `${name}.dcm`);
  execFileSync('dcmconv', [flag, file, out]);
  return out;
}

function writeTemp(name, bytes) {
  const path = join(mkdtempSync(join(tmpdir(), 'qx-web-')), name);
  writeFileSync(path, bytes);
  return path;
}

// Lossless JPEG 2000 of signed 16-bit samples by the codec's encoder.
async function j2kEncoder(rows, columns) {
  const { createRequire } = await import('node:module');
  const openjpeg = await createRequire(import.meta.url)('@cornerstonejs/codec-openjpeg/wasmjs')();
  return (samples) => {
    const encoder = new openjpeg.J2KEncoder();
    encoder.getDecodedBuffer({ width: columns, height: rows, bitsPerSample: 16, componentCount: 1,
      isSigned: true, isUsingColorTransform: false }).set(new Uint8Array(samples.buffer));
    encoder.setDecompositions(2);  // the default 5 wants larger images
    encoder.encode();
    const codestream = encoder.getEncodedBuffer().slice();
    encoder.delete();
    return codestream;
  };
}

const ramp = (rows, columns, offset) =>
  Array.from({ length: rows * columns }, (_, i) => ((i * 37 + offset) % 3000) - 1000);

for (const simd of [true, false]) {
  const quelix = await QuelixMan.load({ simd });
  describe(`${simd ? 'SIMD' : 'plain'} module (row ${quelix.kernelRow})`, () => {
    test('windowImage and toImageData give the formula', () => {
      // Windows narrow and wide, at both ends of the 16-bit range, on a
      // large image (the arithmetic path) and a small one (the lookup).
      const cases = [[40, 400], [0, 1], [-32768, 2], [32767, 32767], [1000, 255], [-600, 1500]];
      for (const [width, height] of [[512, 512], [7, 3]]) {
        const samples = randomSamples(width * height, width + height);
        for (const [level, windowWidth] of cases) {
          const gray = quelix.windowImage(samples, width, height, level, windowWidth);
          const expected = Uint8Array.from(samples, (v) => expectedGray(v, level, windowWidth));
          assert.equal(countDifferent(gray, expected), 0, `L ${level} W ${windowWidth} ${width}x${height}`);
          const rgba = quelix.toImageData(samples, width, height, level, windowWidth);
          assert.equal(rgba.data.length, 4 * width * height);
          for (const i of [0, width * height - 1])
            assert.deepEqual([...rgba.data.subarray(4 * i, 4 * i + 4)],
              [expected[i], expected[i], expected[i], 255]);
        }
      }
    });

    test('the one-pass RGBA is the table path\'s grays, opaque', () => {
      // Every int16 sample, then odd sizes (tails shorter than a step, a
      // last step overlapping the one before); widths at the edges of the
      // kernel's forms (1, 2, shifts up to 256, the estimate alone below
      // 2048, the wide correction above 21845) and every width to 700,
      // levels at both ends of the 16-bit range.
      const every = Int16Array.from({ length: 65536 }, (_, i) => i - 32768);
      const images = [[every, 256, 256], ...[[1, 1], [15, 1], [16, 1], [17, 1], [33, 3], [509, 7]].map(
        ([w, h]) => [randomSamples(w * h, w * 31 + h), w, h])];
      const edges = [1, 2, 3, 127, 128, 129, 255, 256, 257, 400, 401, 2047, 2048, 21845, 21846, 32766, 32767];
      const windows = [];
      for (const width of edges)
        for (const level of [-32768, -32000, -1000, 0, 40, 31000, 32767]) windows.push([level, width]);
      for (let width = 1; width <= 700; ++width) windows.push([40 + (width % 7), width]);
      for (const [samples, width, height] of images) {
        const image = quelix.image(samples, width, height);
        const n = width * height;
        const into = { data: new Uint8ClampedArray(4 * n) };
        try {
          for (const [level, windowWidth] of windows) {
            if (samples !== every && windowWidth > 50 && windowWidth % 50 !== 1 && !edges.includes(windowWidth)) continue;
            const grays = image.window(level, windowWidth);
            const expected = Uint32Array.from(grays, (g) => (0xff000000 | g * 0x010101) >>> 0);
            const views = [image.imageDataView(level, windowWidth).data, image.imageData(level, windowWidth).data,
              image.imageData(level, windowWidth, into).data];
            for (const data of views) {
              const got = new Uint32Array(data.buffer, data.byteOffset, n);
              assert.equal(countDifferent(got, expected), 0, `L ${level} W ${windowWidth} ${width}x${height}`);
            }
          }
        } finally {
          image.close();
        }
      }
    });

    test('windowImage refuses what the library refuses', () => {
      const samples = new Int16Array(4);
      assert.throws(() => quelix.windowImage(samples, 2, 2, 0, 0), RangeError);
      assert.throws(() => quelix.windowImage(samples, 2, 2, 40000, 10), RangeError);
      assert.throws(() => quelix.windowImage(samples, 3, 2, 0, 10), RangeError);
      assert.throws(() => quelix.windowImage([1, 2, 3, 4], 2, 2, 0, 10), TypeError);
    });

    test('renderDicom gives the bytes of quelix render', async () => {
      const multi = writeTemp('multi.dcm', dicomFile({ rows: 24, columns: 20,
        frames: [ramp(24, 20, 0), ramp(24, 20, 500), ramp(24, 20, 900)], window: { level: 100, width: 700 } }));
      const rle = writeTemp('rle.dcm', dicomFile({ rows: 24, columns: 20, rle: true,
        frames: [ramp(24, 20, 3), ramp(24, 20, 77)] }));
      const cases = [
        [ctSmall, {}, []], [ctSmall, { level: 40, width: 400 }, ['--level', '40', '--width', '400']],
        [ctSmall, { level: 40, width: 400, bits: 16 }, ['--level', '40', '--width', '400', '--path', '16']],
        [multi, { frame: 2 }, ['--frame', '2']], [multi, { frame: 3, window: 1 }, ['--frame', '3', '--window', '1']],
        [rle, { frame: 2 }, ['--frame', '2']], [rle, { level: -200, width: 999 }, ['--level', '-200', '--width', '999']],
      ];
      // The same files in the other uncompressed encodings, written by
      // DCMTK's dcmconv: explicit VR big endian and deflated.
      for (const [file, options, args] of cases.slice(0, 5))
        for (const [flag, name] of [['+tb', 'big_endian'], ['+td', 'deflated']])
          cases.push([dcmconv(file, flag, name), options, args]);
      for (const [file, options, args] of cases) {
        const got = await quelix.renderDicom(readFileSync(file), options);
        const want = quelixRender(file, args);
        assert.equal(got.width, want.width);
        assert.equal(got.height, want.height);
        assert.equal(countDifferent(got.pixels, want.pixels), 0, `${file} ${args.join(' ')}`);
      }
      const all = await quelix.renderDicom(readFileSync(multi), { frame: 'all' });
      assert.equal(all.frames, 3);
      assert.equal(all.info.frames, 3);
      assert.equal(all.pixels.length, 3 * 24 * 20);
    });

    test('the display rules of the file apply as in quelix', async () => {
      // Each file's own display, and a window given over it; the VOI LUT
      // and Presentation LUT come through sequences, so the adapter's
      // items, multi-valued US and OW words are read as DCMTK reads them.
      const voiLut = (w) => [w.sequence(0x0028, 0x3010, [[w.us(0x0028, 0x3002, 64, 100, 8),
        w.text(0x0028, 0x3003, 'LO', 'steps'), w.ow(0x0028, 0x3006, Array.from({ length: 64 }, (_, i) => 4 * i))]])];
      const presentation = (w) => [w.sequence(0x2050, 0x0010, [[w.us(0x0028, 0x3002, 256, 0, 8),
        w.ow(0x0028, 0x3006, Array.from({ length: 256 }, (_, i) => 255 - ((i * i) >> 8)))]])];
      const files = [
        ['monochrome1', { photometric: 'MONOCHROME1', window: { level: 100, width: 900 } }],
        ['sigmoid', { window: { level: 100, width: 900 }, extra: (w) => [w.text(0x0028, 0x1056, 'CS', 'SIGMOID')] }],
        ['voi_lut', { extra: voiLut }],
        ['voi_lut_implicit', { extra: voiLut, implicit: true }],
        ['inverse', { window: { level: 0, width: 1000 }, extra: (w) => [w.text(0x2050, 0x0020, 'CS', 'INVERSE')] }],
        ['presentation_lut', { window: { level: 0, width: 1000 }, extra: presentation }],
        ['implicit', { implicit: true, window: { level: -50, width: 333 } }],
      ];
      for (const [name, options] of files) {
        const file = writeTemp(`${name}.dcm`, dicomFile({ rows: 24, columns: 20, frames: [ramp(24, 20, 5)], ...options }));
        for (const [given, args] of [[{}, []], [{ level: 60, width: 500 }, ['--level', '60', '--width', '500']]]) {
          const got = await quelix.renderDicom(readFileSync(file), given);
          assert.equal(countDifferent(got.pixels, quelixRender(file, args).pixels), 0, `${name} ${args.join(' ')}`);
        }
      }
    });

    test('JPEG baseline, JPEG-LS and JPEG 2000 frames through the codecs give quelix\'s bytes', async () => {
      const jpegLs = join(mkdtempSync(join(tmpdir(), 'qx-web-')), 'ct_jls.dcm');
      execFileSync('dcmcjpls', [ctSmall, jpegLs]);
      // JPEG baseline: quelix's own 8-bit JPEG of CT_small, put in a data
      // set by DCMTK's img2dcm.
      const work = mkdtempSync(join(tmpdir(), 'qx-web-'));
      execFileSync(quelixPath, ['render', ctSmall, '-o', join(work, 'ct.jpg')]);
      const baseline = join(work, 'ct_jpeg.dcm');
      execFileSync('img2dcm', [join(work, 'ct.jpg'), baseline]);
      const j2k = writeTemp('j2k.dcm', dicomFile({ rows: 24, columns: 20,
        frames: [ramp(24, 20, 11), ramp(24, 20, 222)],
        encoded: { syntax: '1.2.840.10008.1.2.4.90', encode: await j2kEncoder(24, 20) } }));
      for (const [file, options, args] of [[jpegLs, { level: 40, width: 400 }, ['--level', '40', '--width', '400']],
        [j2k, { frame: 2 }, ['--frame', '2']], [baseline, {}, []], [baseline, { level: 90, width: 60 },
          ['--level', '90', '--width', '60']]]) {
        const got = await quelix.renderDicom(readFileSync(file), options);
        assert.equal(countDifferent(got.pixels, quelixRender(file, args).pixels), 0, file);
      }
    });

    test('renderDicom rejects bad input with the tool\'s message', async () => {
      const cases = [
        [ctSmall, { frame: 2 }, ['--frame', '2']],
        [ctSmall, { window: 1 }, ['--window', '1']],
        [ctSmall, { voiLut: 2 }, ['--voi-lut', '2']],
      ];
      for (const [file, options, args] of cases)
        await assert.rejects(quelix.renderDicom(readFileSync(file), options),
          { message: quelixRefusal(file, args) });
      await assert.rejects(quelix.renderDicom(Buffer.from('hello world')),
        /^Error: cannot read as DICOM \(truncated, or not a DICOM file\): /);
      const truncated = readFileSync(ctSmall).subarray(0, 20000);
      await assert.rejects(quelix.renderDicom(truncated), /truncated/);
      // A deflated data set whose stream is damaged after the meta header.
      const deflated = readFileSync(dcmconv(ctSmall, '+td', 'damaged'));
      const metaEnd = 132 + 12 + deflated.readUInt32LE(140);
      deflated.fill(0xff, metaEnd + 10, metaEnd + 200);
      await assert.rejects(quelix.renderDicom(deflated), /^Error: cannot inflate the deflated data set: /);
    });

    test('renderDicom checks its options', async () => {
      const bytes = readFileSync(ctSmall);
      const cases = [[{ level: 40 }, TypeError], [{ width: 0, level: 1 }, RangeError],
        [{ window: 1, voiLut: 1 }, TypeError], [{ colour: 1 }, TypeError], [{ bits: 10 }, RangeError],
        [{ frame: 1.5 }, TypeError]];
      for (const [options, type] of cases)
        await assert.rejects(quelix.renderDicom(bytes, options), type, JSON.stringify(options));
    });
  });
}
