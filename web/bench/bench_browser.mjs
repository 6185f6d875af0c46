// Runs the viewer's benchmark mode in headless Chromium (Debian's, through
// playwright-core) and prints one table: milliseconds per change of window,
// without and with RGBA, and the pixels off the library's ramp and off
// DICOM LINEAR, each the median of several rounds with the contenders
// alternated. Usage (after scripts/build-web.sh):
//   [QX_BENCH_REPETITIONS=9] node web/bench/bench_browser.mjs [build/web/site]
import { chromium } from 'playwright-core';

import { dicomFile } from '../tests/dicom_writer.mjs';
import { launchOptions, serve } from '../tests/static_server.mjs';

// The viewer's first picture of a 512² CT-like file: from the file's bytes
// to the picture drawn (parse, attributes, display, bar and overlay, RGBA),
// the median of 15 opens.
async function firstPicture(page) {
  const samples = Array.from({ length: 512 * 512 }, (_, i) => ((i * 7919) % 2500) - 1000);
  const file = dicomFile({ rows: 512, columns: 512, frames: [samples], window: { level: 40, width: 400 } });
  return page.evaluate(async (bytes) => {
    const buffer = new Uint8Array(bytes).buffer;
    const times = [];
    for (let i = 0; i < 15; ++i) {
      const start = performance.now();
      await window.viewer.open(buffer.slice(0));
      times.push(performance.now() - start);
    }
    return times.sort((a, b) => a - b)[7];
  }, [...file]);
}

const server = await serve(process.argv[2] ?? 'build/web/site');
const browser = await chromium.launch(launchOptions());
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForSelector('body[data-ready="true"]');
  console.log(`Chromium ${browser.version()}`);
  console.log(`first picture of a 512² file: ${(await firstPicture(page)).toFixed(1)} ms (median of 15)`);
  const repetitions = Number(process.env.QX_BENCH_REPETITIONS ?? 9);
  const rows = await page.evaluate((r) => window.viewer.benchmark({ repetitions: r }), repetitions);
  for (const size of [512, 4096]) {
    const mine = rows.filter((r) => r.size === size);
    const simd = mine[0];
    console.log(`\n${size}² at L 40/41 W 400, per change of window: medians of ${simd.repetitions} rounds ` +
      `of ${simd.calls} calls, contenders alternated`);
    console.log('contender                              ms      +RGBA ms  ×(+RGBA)  off ramp  off LINEAR');
    for (const r of mine)
      console.log(`${r.name.padEnd(36)} ${r.ms.toFixed(4).padStart(8)} ${r.rgbaMs.toFixed(4).padStart(10)}` +
        ` ${(r.rgbaMs / simd.rgbaMs).toFixed(1).padStart(8)} ${String(r.offRamp).padStart(9)}` +
        ` ${String(r.offLinear).padStart(11)} (${(100 * r.offLinear / (size * size)).toFixed(1)} %)` +
        (r.rgbaOffRamp === undefined ? '' : `; RGBA off ramp ${r.rgbaOffRamp}`));
  }
} finally {
  await browser.close();
  server.close();
}
