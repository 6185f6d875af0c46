// Small DICOM files for the web tests, written plainly: explicit or
// implicit VR little endian (or RLE Lossless, or a codec's codestreams),
// 16-bit signed samples, any number of frames, extra elements.

// One element; meta elements are always explicit VR.
export function element(group, el, vr, value, implicit = false) {
  const body = value.length % 2 ? Buffer.concat([value, Buffer.from(vr === 'UI' ? [0] : [32])]) : value;
  const long = ['OB', 'OW', 'SQ', 'UN', 'UT'].includes(vr);
  const head = Buffer.alloc(implicit || long ? (implicit ? 8 : 12) : 8);
  head.writeUInt16LE(group, 0);
  head.writeUInt16LE(el, 2);
  if (implicit) {
    head.writeUInt32LE(body.length, 4);
  } else {
    head.write(vr, 4, 'latin1');
    if (long) head.writeUInt32LE(body.length, 8);
    else head.writeUInt16LE(body.length, 6);
  }
  return Buffer.concat([head, body]);
}
const words = (values, signed = false) => {
  const b = Buffer.alloc(2 * values.length);
  values.forEach((v, i) => (signed ? b.writeInt16LE(v, 2 * i) : b.writeUInt16LE(v, 2 * i)));
  return b;
};

// The elements of a data set, in the file's VR encoding.
export function writerOf(implicit) {
  return {
    text: (g, e, vr, s) => element(g, e, vr, Buffer.from(s, 'latin1'), implicit),
    us: (g, e, ...v) => element(g, e, 'US', words(v), implicit),
    ow: (g, e, v) => element(g, e, 'OW', words(v), implicit),
    // A sequence of items, each a list of elements (defined lengths).
    sequence: (g, e, items) => element(g, e, 'SQ', Buffer.concat(items.map((elements) => item(Buffer.concat(elements)))), implicit),
  };
}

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
// Lossless; encoded: {syntax, encode(samples) -> codestream} instead;
// extra(writer): more elements (in tag order after the pixel module's).
export function dicomFile({ rows, columns, frames, rle = false, encoded = null, window = null,
  photometric = 'MONOCHROME2', implicit = false, extra = () => [] }) {
  const syntax = encoded?.syntax ?? (rle ? '1.2.840.10008.1.2.5'
    : implicit ? '1.2.840.10008.1.2' : '1.2.840.10008.1.2.1');
  const metaText = (e, s) => element(0x0002, e, 'UI', Buffer.from(s, 'latin1'));
  const meta = Buffer.concat([
    element(0x0002, 0x0001, 'OB', Buffer.from([0, 1])),
    metaText(0x0002, '1.2.840.10008.5.1.4.1.1.7'), metaText(0x0003, '1.2.3.4'), metaText(0x0010, syntax),
  ]);
  const metaLength = Buffer.alloc(4);
  metaLength.writeUInt32LE(meta.length);
  const w = writerOf(implicit);
  const body = [
    w.text(0x0008, 0x0016, 'UI', '1.2.840.10008.5.1.4.1.1.7'),
    w.us(0x0028, 0x0002, 1), w.text(0x0028, 0x0004, 'CS', photometric),
    w.text(0x0028, 0x0008, 'IS', String(frames.length)),
    w.us(0x0028, 0x0010, rows), w.us(0x0028, 0x0011, columns),
    w.us(0x0028, 0x0100, 16), w.us(0x0028, 0x0101, 16), w.us(0x0028, 0x0102, 15), w.us(0x0028, 0x0103, 1),
  ];
  if (window) body.push(w.text(0x0028, 0x1050, 'DS', String(window.level)),
    w.text(0x0028, 0x1051, 'DS', String(window.width)));
  body.push(...extra(w));
  if (rle || encoded) {
    const encode = encoded ? (f) => Buffer.from(encoded.encode(Int16Array.from(f))) : rleFrame;
    const head = Buffer.alloc(12);
    head.writeUInt16LE(0x7fe0, 0); head.writeUInt16LE(0x0010, 2); head.write('OB', 4, 'latin1');
    head.writeUInt32LE(0xffffffff, 8);
    const end = Buffer.from([0xfe, 0xff, 0xdd, 0xe0, 0, 0, 0, 0]);
    const even = (b) => (b.length % 2 ? Buffer.concat([b, Buffer.from([0])]) : b);
    body.push(head, item(Buffer.alloc(0)), ...frames.map((f) => item(even(encode(f)))), end);
  } else {
    body.push(element(0x7fe0, 0x0010, 'OW', Buffer.concat(frames.map((f) => words(f, true))), implicit));
  }
  return Buffer.concat([Buffer.alloc(128), Buffer.from('DICM'),
    element(0x0002, 0x0000, 'UL', metaLength), meta, ...body]);
}
