// The quelix tool's render of a file, as the reference the web package's
// bytes are compared with.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const quelixPath = process.env.QX_QUELIX;

// The 8-bit grays of `quelix render file args... -o x.pgm`.
export function quelixRender(file, args = []) {
  const out = join(mkdtempSync(join(tmpdir(), 'qx-web-')), 'out.pgm');
  execFileSync(quelixPath, ['render', file, ...args, '-o', out]);
  const pgm = readFileSync(out);
  const [, width, height] = pgm.toString('latin1', 0, 40).match(/^P5\s+(\d+)\s+(\d+)\s+255\s/);
  return { width: Number(width), height: Number(height), pixels: pgm.subarray(pgm.length - width * height) };
}

// The message quelix gives for a file it refuses (without "quelix: FILE: ").
export function quelixRefusal(file, args = []) {
  const run = spawnSync(quelixPath, ['render', file, ...args, '-o', join(tmpdir(), 'qx-refused.pgm')]);
  return run.stderr.toString().trim().replace(/^quelix: [^:]*: /, '');
}

export function countDifferent(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; ++i) n += a[i] !== b[i];
  return n + Math.abs(a.length - b.length);
}
