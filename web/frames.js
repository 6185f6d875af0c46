// The pixel data of a parsed file as the module takes it: uncompressed
// little-endian bytes in place, or one RLE frame's fragments joined.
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
const NATIVE = new Set(['1.2.840.10008.1.2', '1.2.840.10008.1.2.1']);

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
      '(uncompressed little endian and RLE Lossless are supported, JPEG-LS and JPEG 2000 ' +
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
