// The web viewer: a DICOM file rendered by QuelixMan's display core (the
// file's window first), re-windowed live while dragging, with the
// library's gray bar and window values drawn on the picture. window.viewer
// is the hook the browser tests drive (docs/web.md).
import { QuelixMan } from './quelixman/quelixman.js';

// Window change per pixel dragged: right widens, down raises the level.
const STEP = 2;
const PRESETS = [['soft tissue', 40, 400], ['lung', -600, 1500], ['bone', 300, 1500]];

const $ = (id) => document.getElementById(id);
const quelix = await QuelixMan.load({ codecBase: new URL('vendor/', location.href) });
let image = null;
const state = { level: 0, width: 0, frame: 1, frames: 0, rows: 0, cols: 0 };
let own = null;  // the window the user gave, or null: the file's display

function showError(message) { $('error').textContent = message; }

function draw() {
  if (!image) return;
  const r = image.render(state.frame, own, true);
  state.level = r.level;
  state.width = r.windowWidth;
  const canvas = $('picture');
  canvas.width = r.width;
  canvas.height = r.height;
  canvas.getContext('2d').putImageData(quelix.graysToImageData(r.pixels, r.width, r.height), 0, 0);
  $('status').textContent = `L ${state.level} W ${state.width} · frame ${state.frame}/` +
    `${state.frames} · ${state.cols} × ${state.rows} · ${quelix.kernelRow}`;
}

function presetButtons(info) {
  const span = $('presets');
  span.replaceChildren();
  const add = (label, window) => {
    const b = document.createElement('button');
    b.textContent = label;
    b.onclick = () => { own = window; draw(); };
    span.append(b);
  };
  add('file', null);
  info.windows.forEach((w, i) => {
    if (!w.problem) add(w.explanation || `window ${i + 1}`,
      { level: Math.round(w.center), width: Math.max(1, Math.round(w.width)) });
  });
  for (const [label, level, width] of PRESETS) add(label, { level, width });
}

// Counts the opens that have ended, shown or refused, on the page's body
// (data-opened): a test waits for it to change after choosing a file.
let opened = 0;

async function open(buffer) {
  showError('');
  try {
    const next = await quelix.openDicom(buffer, { name: 'file' });
    image?.close();
    image = next;
    own = null;
    Object.assign(state, { frame: 1, frames: image.frames, rows: image.rows, cols: image.columns });
    $('frame').max = String(image.frames);
    $('frame').value = '1';
    $('frame-number').textContent = '1';
    $('frame-control').hidden = image.frames < 2;
    presetButtons(image.info());
    $('hint').hidden = true;
    draw();
  } catch (e) {
    showError(e.message);
    throw e;
  } finally {
    document.body.dataset.opened = String(++opened);
  }
}

function setWindow(level, width) {
  own = { level, width: Math.max(1, width) };
  try {
    draw();
  } catch (e) {
    showError(e.message);
    throw e;
  }
}

$('file').addEventListener('change', async (event) => {
  const file = event.target.files[0];
  if (file) await open(await file.arrayBuffer()).catch(() => {});
});
const drop = $('drop');
drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', async (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  const file = e.dataTransfer.files[0];
  if (file) await open(await file.arrayBuffer()).catch(() => {});
});
$('frame').addEventListener('input', (e) => {
  state.frame = Number(e.target.value);
  $('frame-number').textContent = e.target.value;
  draw();
});

const canvas = $('picture');
canvas.addEventListener('contextmenu', (e) => e.preventDefault());
canvas.addEventListener('pointerdown', (e) => {
  if (!image || !(e.button === 2 || (e.button === 0 && e.ctrlKey))) return;
  const start = { x: e.clientX, y: e.clientY, level: state.level, width: state.width };
  canvas.setPointerCapture(e.pointerId);
  const move = (m) => {
    const width = start.width + STEP * Math.round(m.clientX - start.x);
    const level = start.level + STEP * Math.round(m.clientY - start.y);
    try { setWindow(level, width); } catch { /* shown on the page */ }
  };
  const up = () => {
    canvas.removeEventListener('pointermove', move);
    canvas.removeEventListener('pointerup', up);
  };
  canvas.addEventListener('pointermove', move);
  canvas.addEventListener('pointerup', up);
});

window.viewer = {
  open,
  setWindow,
  // The displayed frame's 8-bit grays without the bar and the overlay.
  pixels: () => image.render(state.frame, own, false).pixels,
  state: () => ({ ...state }),
  quelix,
  // Benchmark mode: loads the contenders only when asked (bench.js).
  benchmark: async (options) => (await import('./bench.js')).runBenchmark(options),
};
document.body.dataset.ready = 'true';
