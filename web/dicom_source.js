// dicom-parser's DataSet as the display core's AttributeSource (the C++
// side is web/wasm/js_attribute_source.h): the element values the core
// asks for by tag, with the value representations of implicit-VR files
// taken from the short list of attributes the display reads.

// The VR of each attribute the display reads ('xs': US, or SS for signed
// pixel data), for files that do not spell VRs out.
const IMPLICIT_VR = new Map([
  [0x00280002, 'US'], [0x00280004, 'CS'], [0x00280008, 'IS'], [0x00280010, 'US'],
  [0x00280011, 'US'], [0x00280030, 'DS'], [0x00280034, 'IS'], [0x00280100, 'US'],
  [0x00280101, 'US'], [0x00280102, 'US'], [0x00280103, 'US'], [0x00280120, 'xs'],
  [0x00280121, 'xs'], [0x00281050, 'DS'], [0x00281051, 'DS'], [0x00281052, 'DS'],
  [0x00281053, 'DS'], [0x00281054, 'LO'], [0x00281055, 'LO'], [0x00281056, 'CS'],
  [0x00283002, 'US'], [0x00283003, 'LO'], [0x00283006, 'OW'], [0x20500020, 'CS'],
  [0x00283000, 'SQ'], [0x00283010, 'SQ'], [0x00289132, 'SQ'], [0x00289145, 'SQ'],
  [0x20500010, 'SQ'], [0x52009229, 'SQ'], [0x52009230, 'SQ'], [0x00289110, 'SQ'],
]);

const keyOf = (tag) => 'x' + (tag >>> 0).toString(16).padStart(8, '0');
const tagOf = (key) => parseInt(key.slice(1), 16);

// dicom-parser's vrCallback for implicit-VR files: sequences and the
// attributes above.
export function implicitVr(key) {
  return IMPLICIT_VR.get(tagOf(key)) ?? undefined;
}

const TEXT_VRS = new Set(['AE', 'AS', 'CS', 'DA', 'DS', 'DT', 'IS', 'LO', 'LT', 'PN', 'SH', 'ST',
  'TM', 'UC', 'UI', 'UR', 'UT']);

export class DicomSource {
  // dataSet: a dicom-parser DataSet; signed: the image's Pixel
  // Representation is 1 (decides 'xs' in implicit-VR files).
  constructor(dataSet, signed = undefined) {
    this.dataSet = dataSet;
    this.signed = signed ?? dataSet.uint16('x00280103') === 1;
  }

  element(tag) { return this.dataSet.elements[keyOf(tag)]; }

  vr(tag) {
    const element = this.element(tag);
    const vr = element?.vr ?? IMPLICIT_VR.get(tag);
    return vr === 'xs' ? (this.signed ? 'SS' : 'US') : vr;
  }

  has(tag) { return this.element(tag) !== undefined; }

  text(tag, pos) {
    const element = this.element(tag);
    if (!element || element.length === 0) return '';
    const vr = this.vr(tag);
    if (vr === 'US' || vr === 'SS') {
      const v = vr === 'US' ? this.unsigned16(tag, pos) : this.signed16(tag, pos);
      return v === null ? '' : String(v);
    }
    if (vr !== undefined && !TEXT_VRS.has(vr)) return '';
    const values = this.dataSet.string(keyOf(tag))?.split('\\') ?? [];
    return pos < values.length ? values[pos].trim() : '';
  }

  multiplicity(tag) {
    const element = this.element(tag);
    if (!element || element.length === 0) return 0;
    const vr = this.vr(tag);
    if (vr === 'US' || vr === 'SS') return element.length >> 1;
    return this.dataSet.numStringValues(keyOf(tag)) ?? 0;
  }

  word(tag, pos, vr, read) {
    const element = this.element(tag);
    if (!element || this.vr(tag) !== vr || 2 * pos + 2 > element.length) return null;
    return read.call(this.dataSet, keyOf(tag), pos);
  }

  unsigned16(tag, pos) { return this.word(tag, pos, 'US', this.dataSet.uint16); }
  signed16(tag, pos) { return this.word(tag, pos, 'SS', this.dataSet.int16); }

  words(tag) {
    const element = this.element(tag);
    if (!element) return null;
    const count = element.length >> 1;
    const words = new Array(count);
    for (let i = 0; i < count; ++i) words[i] = this.dataSet.uint16(keyOf(tag), i);
    return words;
  }

  items(tag) { return this.element(tag)?.items?.length ?? 0; }

  // null when the sequence or its item is absent.
  item(tag, index) {
    const item = this.element(tag)?.items?.[index];
    return item ? new DicomSource(item.dataSet, this.signed) : null;
  }
}
