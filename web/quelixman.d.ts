// The web package's API (quelixman.js); docs/web.md is its manual.

export interface LoadOptions {
  /** Force the SIMD (true) or the plain (false) module; default: SIMD where the engine validates it. */
  simd?: boolean;
  /** dicom-parser's namespace; default: globalThis.dicomParser, else the package's import. */
  dicomParser?: unknown;
  /** In a browser: the URL of the codecs' .wasm files, their scripts loaded by the page. */
  codecBase?: string | URL;
  /** pako, which inflates deflated files; default: globalThis.pako, else the package's import. */
  pako?: unknown;
}

/** The options of quelix render that apply in the browser. */
export interface RenderOptions {
  /** Frame from 1 (default 1), or 'all' for every frame, stacked. */
  frame?: number | 'all';
  /** The file's n-th stored window (from 1). */
  window?: number;
  /** The file's n-th VOI LUT (from 1). */
  voiLut?: number;
  /** Window level in modality units; needs width. */
  level?: number;
  /** Window width, 1 or more; needs level. */
  width?: number;
  /** Refuse the file instead of warning about what cannot be read or applied. */
  strict?: boolean;
  /** Force the library's 12-bit or 16-bit conversion. */
  bits?: 12 | 16;
  /** The file's name in warnings (default "input"). */
  name?: string;
}

export interface StoredWindow {
  center: number;
  width: number;
  explanation: string;
  /** Non-empty when the window cannot be applied, and why. */
  problem: string;
}

export interface DicomInfo {
  rows: number;
  columns: number;
  frames: number;
  photometric: string;
  windows: StoredWindow[];
  voiLuts: number;
  /** The VOI LUT Function: "LINEAR", "LINEAR_EXACT" or "SIGMOID". */
  function: string;
  transferSyntax: string;
  transferSyntaxName: string;
  /** What quelix would print as warnings. */
  warnings: string[];
  /** The library's kernel row in this module ("simd128" or "portable"). */
  kernelRow: string;
}

export interface RenderedDicom {
  width: number;
  height: number;
  /** Frames rendered (1, or all of them). */
  frames: number;
  /** 8-bit grays, frame after frame, row after row: quelix render's bytes. */
  pixels: Uint8Array;
  info: DicomInfo;
}

export interface RenderedFrame {
  width: number;
  height: number;
  pixels: Uint8Array;
  /** The window applied, in modality units (what the overlay shows). */
  level: number;
  windowWidth: number;
}

/** A file opened for repeated rendering (a viewer). */
export declare class DicomImage {
  readonly frames: number;
  readonly rows: number;
  readonly columns: number;
  /** Frame from 1, with the file's display (window null) or the given window; decorations: the bar and the window values. */
  render(frame: number, window?: { level: number; width: number } | null, decorations?: boolean): RenderedFrame;
  info(): DicomInfo;
  /** Frees the module memory the file holds. */
  close(): void;
}

export interface Rgba {
  data: Uint8ClampedArray;
  width: number;
  height: number;
}

/** Samples in the module's memory (QuelixMan.image). */
export declare class WindowedImage {
  readonly width: number;
  readonly height: number;
  /** The 8-bit pixels: a view of the module's memory, valid until the next call. */
  window(level: number, windowWidth: number): Uint8Array;
  /** The window as opaque RGBA made in WebAssembly, into `into` if given. */
  imageData(level: number, windowWidth: number, into?: ImageData | Rgba): ImageData | Rgba;
  /** The same over the module's memory, without the copy (browsers; valid until the next call). */
  imageDataView(level: number, windowWidth: number): ImageData;
  /** Frees the module memory the samples hold. */
  close(): void;
}

export declare class QuelixMan {
  static load(options?: LoadOptions): Promise<QuelixMan>;
  /** Whether the SIMD module was loaded. */
  readonly simd: boolean;
  readonly kernelRow: string;
  /** The library's 16-bit window: one byte per sample (RangeError for a window it rejects). */
  windowImage(samples: Int16Array, width: number, height: number, level: number, windowWidth: number): Uint8Array;
  /** Samples kept in the module's memory, for re-windowing without copying them again. */
  image(samples: Int16Array, width: number, height: number): WindowedImage;
  /** windowImage as opaque RGBA made in WebAssembly: ImageData in a browser; into: an ImageData to fill instead. */
  toImageData(samples: Int16Array, width: number, height: number, level: number, windowWidth: number,
              into?: ImageData | Rgba): ImageData | Rgba;
  /** 8-bit grays (a rendered frame's pixels) as RGBA made in WebAssembly. */
  graysToImageData(pixels: Uint8Array, width: number, height: number, into?: ImageData | Rgba): ImageData | Rgba;
  /** Rejects with quelix's message for a file it refuses. */
  renderDicom(buffer: ArrayBuffer | Uint8Array, options?: RenderOptions): Promise<RenderedDicom>;
  openDicom(buffer: ArrayBuffer | Uint8Array, options?: RenderOptions): Promise<DicomImage>;
}

export default QuelixMan;
