#!/usr/bin/env node
// Builds what a tool's own page draws its parts with (src/tool-page/):
//
//   node scripts/build-tool-page.mjs --js <script file> --css <style sheet file>
//
// The script is one plain (classic) script that defines the constant
// QuorvelToolPage; the style sheet is the parts' style sheet
// (src/parts/parts.css with what it imports). The program puts both inline
// into every tool page it writes, so neither may hold text that would end
// its element. The map library is not bundled: the page loads the copy its
// bridge serves when a map is first drawn (src/tool-page/leaflet.js).

import { mkdirSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';
import { failing, readOptions } from './options.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..');

const fail = failing('build-tool-page');

const leafletFromBridge = {
  name: 'quorvel-leaflet-from-bridge',
  setup(build) {
    build.onResolve({ filter: /^leaflet$/ }, () => ({ path: join(root, 'src', 'tool-page', 'leaflet.js') }));
  },
};

const common = {
  absWorkingDir: root,
  bundle: true,
  minify: true,
  legalComments: 'none',
  charset: 'utf8',
  target: ['es2022'],
  write: false,
  logLevel: 'warning',
};

// Written beside the target and moved over it, so a reader never sees half.
function keep(file, text, element) {
  const lowered = text.toLowerCase();
  if (lowered.includes(`</${element}`) || lowered.includes('<!--')) fail(`${file} holds text that would end its <${element}> element`);
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(`${file}.tmp`, text);
  renameSync(`${file}.tmp`, file);
}

async function main() {
  const args = readOptions(process.argv.slice(2), {
    names: ['js', 'css'], usage: 'build-tool-page.mjs --js <file> --css <file>', fail,
  });
  const script = await esbuild.build({
    ...common,
    entryPoints: [join(root, 'src', 'tool-page', 'index.js')],
    format: 'iife',
    globalName: 'QuorvelToolPage',
    plugins: [leafletFromBridge],
  }).catch(() => fail('esbuild failed on the script'));
  const style = await esbuild.build({
    ...common,
    entryPoints: [join(root, 'src', 'parts', 'parts.css')],
    loader: { '.png': 'dataurl', '.svg': 'dataurl' },
  }).catch(() => fail('esbuild failed on the style sheet'));
  if (script.outputFiles.length !== 1 || style.outputFiles.length !== 1) fail('expected one script and one style sheet');
  keep(args.js, script.outputFiles[0].text, 'script');
  keep(args.css, style.outputFiles[0].text, 'style');
}

main();
