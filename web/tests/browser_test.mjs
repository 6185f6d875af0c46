// The web viewer in headless Chromium (Debian's, driven by playwright-core):
// CT_small opened through the file input shows quelix's bytes, a drag
// changes the window by the documented steps, the frame slider shows each
// frame as quelix --frame does, a non-DICOM file shows its error; a
// screenshot of the page is kept in QX_ARTEFACTS.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { chromium } from 'playwright-core';

import { dicomFile } from './dicom_writer.mjs';
import { countDifferent, quelixPath, quelixRefusal, quelixRender } from './quelix_tool.mjs';
import { launchOptions, serve } from './static_server.mjs';

const site = process.env.QX_SITE;
const artefacts = process.env.QX_ARTEFACTS ?? tmpdir();
const ctSmall = join(process.env.QX_SOURCE_DIR, 'data/CT_small.dcm');
let server;
let browser;
let page;

// Chooses the file and waits until the page has shown it or its error: the
// count of ended opens on the body changes.
async function openFile(path) {
  const before = await page.evaluate(() => document.body.dataset.opened ?? '0');
  await page.setInputFiles('#file', path);
  await page.waitForFunction((b) => (document.body.dataset.opened ?? '0') !== b, before);
}

const pixels = async () => Uint8Array.from(await page.evaluate(() => [...window.viewer.pixels()]));
const state = () => page.evaluate(() => window.viewer.state());

before(async () => {
  server = await serve(site);
  browser = await chromium.launch(launchOptions());
  page = await browser.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForSelector('body[data-ready="true"]');
});

after(async () => {
  await browser?.close();
  server?.close();
});

describe('web viewer', () => {
  test('CT_small through the file input shows the bytes of quelix render', async () => {
    await openFile(ctSmall);
    const s = await state();
    assert.deepEqual([s.rows, s.cols, s.frame, s.frames], [128, 128, 1, 1]);
    assert.equal(countDifferent(await pixels(), quelixRender(ctSmall).pixels), 0, 'the file\'s display');
    await page.evaluate(() => window.viewer.setWindow(40, 400));
    assert.equal(countDifferent(await pixels(),
      quelixRender(ctSmall, ['--level', '40', '--width', '400']).pixels), 0, 'L 40 W 400');
    mkdirSync(artefacts, { recursive: true });
    await page.screenshot({ path: join(artefacts, 'web-viewer.png') });
  });

  test('a drag changes the window by 2 per pixel: right widens, down raises the level', async () => {
    const box = await page.locator('#picture').boundingBox();
    const cases = [{ button: 'right', modifiers: [] }, { button: 'left', modifiers: ['Control'] }];
    for (const { button, modifiers } of cases) {
      await page.evaluate(() => window.viewer.setWindow(40, 400));
      const x = box.x + 20;
      const y = box.y + 20;
      await page.mouse.move(x, y);
      for (const key of modifiers) await page.keyboard.down(key);
      await page.mouse.down({ button });
      await page.mouse.move(x + 15, y - 10, { steps: 3 });
      await page.mouse.up({ button });
      for (const key of modifiers) await page.keyboard.up(key);
      const s = await state();
      assert.deepEqual([s.level, s.width], [40 - 20, 400 + 30], button);
      assert.equal(countDifferent(await pixels(),
        quelixRender(ctSmall, ['--level', '20', '--width', '430']).pixels), 0);
    }
  });

  test('the frame slider shows each frame as quelix --frame', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'qx-web-'));
    const frames = [0, 700, 1400].map((o) => Array.from({ length: 30 * 40 }, (_, i) => ((i * 13 + o) % 2400) - 800));
    for (const rle of [false, true]) {
      const file = join(dir, rle ? 'rle.dcm' : 'native.dcm');
      writeFileSync(file, dicomFile({ rows: 30, columns: 40, frames, rle }));
      await openFile(file);
      assert.equal(await page.isVisible('#frame'), true);
      for (const frame of [3, 2]) {
        await page.locator('#frame').fill(String(frame));
        assert.equal((await state()).frame, frame);
        assert.equal(countDifferent(await pixels(), quelixRender(file, ['--frame', String(frame)]).pixels),
          0, `${file} frame ${frame}`);
      }
    }
  });

  test('JPEG-LS and JPEG baseline files decode through the page\'s codecs as quelix decodes them', async () => {
    const work = mkdtempSync(join(tmpdir(), 'qx-web-'));
    const jpegLs = join(work, 'ct_jls.dcm');
    execFileSync('dcmcjpls', [ctSmall, jpegLs]);
    // quelix's own 8-bit JPEG of CT_small in a data set made by img2dcm.
    execFileSync(quelixPath, ['render', ctSmall, '-o', join(work, 'ct.jpg')]);
    const baseline = join(work, 'ct_jpeg.dcm');
    execFileSync('img2dcm', [join(work, 'ct.jpg'), baseline]);
    for (const file of [jpegLs, baseline]) {
      await openFile(file);
      assert.equal(await page.textContent('#error'), '', file);
      assert.equal(countDifferent(await pixels(), quelixRender(file).pixels), 0, file);
    }
  });

  test('deflated and big-endian files show the bytes of quelix render', async () => {
    // Deflated through the page's pako script, big endian by dicom-parser.
    for (const [flag, name] of [['+td', 'ct_deflated.dcm'], ['+tb', 'ct_big_endian.dcm']]) {
      const file = join(mkdtempSync(join(tmpdir(), 'qx-web-')), name);
      execFileSync('dcmconv', [flag, ctSmall, file]);
      await openFile(file);
      assert.equal(await page.textContent('#error'), '', name);
      assert.equal(countDifferent(await pixels(), quelixRender(file).pixels), 0, name);
    }
  });

  test('a file that is not DICOM shows its error on the page', async () => {
    const file = join(mkdtempSync(join(tmpdir(), 'qx-web-')), 'notes.txt');
    writeFileSync(file, 'not an image at all\n');
    await openFile(file);
    const shown = await page.textContent('#error');
    const prefix = 'cannot read as DICOM (truncated, or not a DICOM file): ';
    assert.ok(shown.startsWith(prefix), shown);
    assert.ok(quelixRefusal(file).startsWith(prefix));
  });
});
