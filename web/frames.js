// The pixel data of a parsed file as the module takes it: uncompressed
// bytes in place (put in little-endian order by the caller for explicit big
// endian files), or one RLE frame's fragments joined. Deflated files reach
// here inflated (see inflaterOf).
// Compressed syntaxes the browser build cannot decode are refused with the
// transfer syntax's name.

export const TRANSFER_SYNTAXES = new Map([
  ['1.2.840.10008.1.2', 'Little Endian Implicit'],
  ['1.2.840.10008.1.2.1', 'Little Endian Explicit'],
  ['1.2.840.10008.1.2.1.99', 'Deflated Explicit VR Little Endian'],
  ['1.2.840.10008.1.2.2', 'Big Endian Explicit'],
  ['1.2.840.10008.1.2.4.50', 'JPEG Baseline'],
  ['1.2.840.10008.1.2.4.51', 'JPEG Extended, Process 2+4'],
  ['1.2.840.10008.1.2.4.57', 'JPEG Lossless, Non-hierarchical, Process 14'],
  ['1.2.840.10008.1.2.4.70', 'JPEG Lossless, Non-hierarchical, 1st Order Prediction'],
  ['1.2.840.10008.1.2.4.80', 'JPEG-LS Lossless'],
  ['1.2.840.10008.1.2.4.81', 'JPEG-LS Lossy (Near-lossless)'],
  ['1.2.840.10008.1.2.4.90', 'JPEG 2000 (Lossless only)'],
  ['1.2.840.10008.1.2.4.91', 'JPEG 2000'],
  ['1.2.840.10008.1.2.4.201', 'HTJ2K (Lossless Only)'],
  ['1.2.840.10008.1.2.4.203', 'HTJ2K'],
  ['1.2.840.10008.1.2.5', 'RLE Lossless'],
]);

export const RLE = '1.2.840.10008.1.2.5';
export const BIG_ENDIAN = '1.2.840.10008.1.2.2';
export const DEFLATED = '1.2.840.10008.1.2.1.99';
const NATIVE = new Set(['1.2.840.10008.1.2', '1.2.840.10008.1.2.1', DEFLATED, BIG_ENDIAN]);

export function transferSyntaxOf(dataSet) {
  // Files without a meta header are read as implicit little endian.
  const uid = dataSet.string('x00020010')?.replace(/\0/g, '').trim() || '1.2.840.10008.1.2';
  return { uid, name: TRANSFER_SYNTAXES.get(uid) ?? uid };
}

// The uncompressed pixel data (a view into the file) or null for frames
// decoded one at a time (RLE, and `decodable`: those a codec loaded for);
// refuses what the browser build cannot decode.
export function pixelBytes(dataSet, syntax, decodable) {
  const element = dataSet.elements.x7fe00010;
  if (!element) throw new Error('no pixel data');
  if (syntax.uid === RLE || decodable) {
    if (!element.encapsulatedPixelData)
      throw new Error(`${syntax.name} pixel data that is not encapsulated`);
    return null;
  }
  if (!NATIVE.has(syntax.uid) || element.encapsulatedPixelData)
    throw new Error(`cannot decode the transfer syntax ${syntax.name} in the browser ` +
      '(uncompressed, deflated and RLE Lossless are supported, JPEG baseline, JPEG-LS and JPEG 2000 ' +
      'where the Cornerstone codecs load)');
  const length = Math.min(element.length, dataSet.byteArray.length - element.dataOffset);
  return dataSet.byteArray.subarray(element.dataOffset, element.dataOffset + length);
}

// Frame index's fragments joined: by the basic offset table, else one
// fragment per frame, else (a single frame) all fragments.
export function encapsulatedFrame(dicomParser, dataSet, frames, index) {
  const element = dataSet.elements.x7fe00010;
  const fragments = element.fragments ?? [];
  if (element.basicOffsetTable?.length)
    return dicomParser.readEncapsulatedImageFrame(dataSet, element, index);
  if (frames === 1)
    return dicomParser.readEncapsulatedPixelDataFromFragments(dataSet, element, 0, fragments.length);
  if (fragments.length === frames)
    return dicomParser.readEncapsulatedPixelDataFromFragments(dataSet, element, index, 1);
  throw new Error(`the pixel data holds ${fragments.length} fragments for ${frames} frames and ` +
    'no offset table');
}

// Puts big-endian 16-bit words in little-endian order, in place: the words
// of OW pixel data (8-bit samples in OW words too, as DCMTK reads them), not
// the bytes of OB.
export function swapWords(bytes) {
  for (let i = 0; i + 1 < bytes.length; i += 2) {
    const high = bytes[i];
    bytes[i] = bytes[i + 1];
    bytes[i + 1] = high;
  }
}

export const wordSwapped = (dataSet, syntax) => syntax.uid === BIG_ENDIAN &&
  (dataSet.elements.x7fe00010?.vr === 'OW' || dataSet.uint16('x00280100') === 16);

// dicom-parser's inflater for deflated files (pako, raw deflate): the file's
// bytes up to `position` and the data set inflated after them; refuses a
// data set that inflates to more than `limit` bytes.
export function inflaterOf(pako, limit) {
  return (byteArray, position) => {
    const inflator = new pako.Inflate({ raw: true });
    const chunks = [];
    let total = 0;
    inflator.onData = (chunk) => {
      total += chunk.length;
      if (total > limit) {
        const error = new Error(`the deflated data set inflates to more than ${limit / 2 ** 20} MiB, ` +
          'which the browser build refuses');
        error.refusal = true;
        throw error;
      }
      chunks.push(chunk);
    };
    inflator.push(byteArray.subarray(position), true);
    if (inflator.err) {
      const error = new Error(`cannot inflate the deflated data set: ${inflator.msg}`);
      error.refusal = true;
      throw error;
    }
    const whole = new Uint8Array(position + total);
    whole.set(byteArray.subarray(0, position));
    let at = position;
    for (const chunk of chunks) {
      whole.set(chunk, at);
      at += chunk.length;
    }
    return whole;
  };
}
