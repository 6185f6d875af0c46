// Small DICOM files for the browser tests, written plainly: explicit VR
// little endian (or RLE Lossless), 16-bit signed MONOCHROME2 samples, any
// number of frames.

function element(group, el, vr, value) {
  const long = ['OB', 'OW', 'SQ', 'UN', 'UT'].includes(vr);
  const body = value.length % 2 ? Buffer.concat([value, Buffer.from(vr === 'UI' ? [0] : [32])]) : value;
  const head = Buffer.alloc(long ? 12 : 8);
  head.writeUInt16LE(group, 0);
  head.writeUInt16LE(el, 2);
  head.write(vr, 4, 'latin1');
  if (long) head.writeUInt32LE(body.length, 8);
  else head.writeUInt16LE(body.length, 6);
  return Buffer.concat([head, body]);
}
const text = (g, e, vr, s) => element(g, e, vr, Buffer.from(s, 'latin1'));
const us = (g, e, v) => { const b = Buffer.alloc(2); b.writeUInt16LE(v); return element(g, e, 'US', b); };

// PackBits with literal runs only: valid RLE, not small.
function packBits(bytes) {
  const parts = [];
  for (let i = 0; i < bytes.length; i += 128) {
    const run = bytes.subarray(i, i + 128);
    parts.push(Buffer.from([run.length - 1]), run);
  }
  return Buffer.concat(parts);
}

function rleFrame(samples) {
  const high = Buffer.alloc(samples.length);
  const low = Buffer.alloc(samples.length);
  samples.forEach((s, i) => { high[i] = (s >> 8) & 0xff; low[i] = s & 0xff; });
  const segments = [packBits(high), packBits(low)].map((s) => (s.length % 2 ? Buffer.concat([s, Buffer.from([0])]) : s));
  const header = Buffer.alloc(64);
  header.writeUInt32LE(2, 0);
  header.writeUInt32LE(64, 4);
  header.writeUInt32LE(64 + segments[0].length, 8);
  return Buffer.concat([header, ...segments]);
}

function item(bytes) {
  const head = Buffer.alloc(8);
  head.writeUInt16LE(0xfffe, 0);
  head.writeUInt16LE(0xe000, 2);
  head.writeUInt32LE(bytes.length, 4);
  return Buffer.concat([head, bytes]);
}

// frames: arrays of rows * columns samples (-32768..32767); rle: RLE
// Lossless; encoded: {syntax, encode(samples) -> codestream} instead.
export function dicomFile({ rows, columns, frames, rle = false, encoded = null, window = null }) {
  const syntax = encoded?.syntax ?? (rle ? '1.2.840.10008.1.2.5' : '1.2.840.10008.1.2.1');
  const meta = Buffer.concat([
    element(0x0002, 0x0001, 'OB', Buffer.from([0, 1])),
    text(0x0002, 0x0002, 'UI', '1.2.840.10008.5.1.4.1.1.7'),
    text(0x0002, 0x0003, 'UI', '1.2.3.4'),
    text(0x0002, 0x0010, 'UI', syntax),
  ]);
  const metaLength = Buffer.alloc(4);
  metaLength.writeUInt32LE(meta.length);
  const body = [
    text(0x0008, 0x0016, 'UI', '1.2.840.10008.5.1.4.1.1.7'),
    us(0x0028, 0x0002, 1), text(0x0028, 0x0004, 'CS', 'MONOCHROME2'),
    text(0x0028, 0x0008, 'IS', String(frames.length)),
    us(0x0028, 0x0010, rows), us(0x0028, 0x0011, columns),
    us(0x0028, 0x0100, 16), us(0x0028, 0x0101, 16), us(0x0028, 0x0102, 15), us(0x0028, 0x0103, 1),
  ];
  if (window) body.push(text(0x0028, 0x1050, 'DS', String(window.level)),
    text(0x0028, 0x1051, 'DS', String(window.width)));
  const words = (f) => Buffer.from(new Int16Array(f).buffer);
  if (rle || encoded) {
    const encode = encoded ? (f) => Buffer.from(encoded.encode(Int16Array.from(f))) : rleFrame;
    const head = Buffer.alloc(12);
    head.writeUInt16LE(0x7fe0, 0); head.writeUInt16LE(0x0010, 2); head.write('OB', 4, 'latin1');
    head.writeUInt32LE(0xffffffff, 8);
    const end = Buffer.from([0xfe, 0xff, 0xdd, 0xe0, 0, 0, 0, 0]);
    const even = (b) => (b.length % 2 ? Buffer.concat([b, Buffer.from([0])]) : b);
    body.push(head, item(Buffer.alloc(0)), ...frames.map((f) => item(even(encode(f)))), end);
  } else {
    body.push(element(0x7fe0, 0x0010, 'OW', Buffer.concat(frames.map(words))));
  }
  return Buffer.concat([Buffer.alloc(128), Buffer.from('DICM'),
    element(0x0002, 0x0000, 'UL', metaLength), meta, ...body]);
}
