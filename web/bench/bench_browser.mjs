// Runs the viewer's benchmark mode in headless Chromium (Debian's, through
// playwright-core) and prints one table: milliseconds per change of window,
// without and with RGBA, and the pixels off the library's ramp and off
// DICOM LINEAR. Usage (after scripts/build-web.sh):
//   node web/bench/bench_browser.mjs [build/web/site]
import { createReadStream, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, resolve } from 'node:path';

import { chromium } from 'playwright-core';

const site = resolve(process.argv[2] ?? 'build/web/site');
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
const server = createServer((request, response) => {
  const path = join(site, new URL(request.url, 'http://x').pathname);
  const file = path.endsWith('/') ? join(path, 'index.html') : path;
  if (!file.startsWith(site) || !existsSync(file)) return response.writeHead(404).end();
  response.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
  createReadStream(file).pipe(response);
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const browser = await chromium.launch({ executablePath: process.env.QX_CHROMIUM ?? '/usr/bin/chromium',
  args: process.getuid?.() === 0 ? ['--no-sandbox'] : [] });
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForSelector('body[data-ready="true"]');
  console.log(`Chromium ${browser.version()}`);
  const rows = await page.evaluate(() => window.viewer.benchmark());
  for (const size of [512, 4096]) {
    const mine = rows.filter((r) => r.size === size);
    const simd = mine[0];
    console.log(`\n${size}² at L 40/41 W 400, per change of window`);
    console.log('contender                              ms      +RGBA ms  ×(+RGBA)  off ramp  off LINEAR');
    for (const r of mine)
      console.log(`${r.name.padEnd(36)} ${r.ms.toFixed(4).padStart(8)} ${r.rgbaMs.toFixed(4).padStart(10)}` +
        ` ${(r.rgbaMs / simd.rgbaMs).toFixed(1).padStart(8)} ${String(r.offRamp).padStart(9)}` +
        ` ${String(r.offLinear).padStart(11)} (${(100 * r.offLinear / (size * size)).toFixed(1)} %)`);
  }
} finally {
  await browser.close();
  server.close();
}
