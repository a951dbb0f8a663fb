// What the front end's browser benchmarks share: the options, a build's
// development bridge and built front end, Debian's Chromium through the e2e
// folder's playwright-core, and the figures (medians, and the ratio of two
// builds' medians with the median of their pair-by-pair ratios).

import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

export function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 && process.argv[at + 1] ? process.argv[at + 1] : fallback;
}

// The programs a build folder holds for these benchmarks.
export function buildOf(folder) {
  const build = path.resolve(folder);
  const bridge = path.join(build, 'testing', 'dev-bridge', 'quorvel_dev_bridge');
  const dist = path.join(build, 'dist');
  for (const [what, file] of [['development bridge', bridge], ['built front end', path.join(dist, 'index.html')]]) {
    if (!existsSync(file)) {
      console.error(`The ${what} is missing (${file}): build quorvel_dev_bridge and quorvel_front_end_dist first.`);
      process.exit(1);
    }
  }
  return { build, bridge, dist };
}

export async function chromium() {
  const { chromium: browsers } = await import(
    pathToFileURL(path.join(root, 'e2e', 'node_modules', 'playwright-core', 'index.mjs')).href);
  return browsers.launch({ executablePath: process.env.QUORVEL_CHROMIUM || '/usr/bin/chromium', headless: true });
}

// Starts a development bridge, on the processors --bridge-cpus names (a
// taskset list; else on those of this program, which the browser shares);
// answers {port, data, stop()} once it serves.
export async function startBridge(program, args) {
  const cpus = option('bridge-cpus', '');
  const child = cpus
    ? spawn('taskset', ['-c', cpus, program, ...args], { stdio: ['pipe', 'pipe', 'inherit'] })
    : spawn(program, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const first = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', (code) => reject(new Error(`the development bridge ended (${code})`)));
  });
  const { port, data } = JSON.parse(first);
  const ended = new Promise((resolve) => child.once('exit', resolve));
  return {
    port,
    data,
    async stop() {
      if (child.exitCode === null) child.kill('SIGTERM');
      await ended;
    },
  };
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

export function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return `median ${median(values).toFixed(0)} ms, best ${sorted[0].toFixed(0)} ms, worst ${sorted.at(-1).toFixed(0)} ms`;
}

// "0.42x (pairs: median 0.40x)": the ratio of the medians, then the median
// of the ratios run by run.
export function ratio(mine, theirs) {
  const pairs = mine.map((value, i) => value / theirs[i]);
  return `${(median(mine) / median(theirs)).toFixed(2)}x (pairs: median ${median(pairs).toFixed(2)}x)`;
}
