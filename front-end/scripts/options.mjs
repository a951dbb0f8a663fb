// The command lines of the build scripts: "--name value" pairs, each name
// one the script takes. A fault ends the script with its name and the fault
// on the error stream.

import { resolve } from 'node:path';

// The script's way to stop on a fault: `fail(message)` never returns.
export function failing(script) {
  return (message) => {
    process.stderr.write(`${script}: ${message}\n`);
    process.exit(1);
  };
}

// The pairs as {name: value} over `defaults`; a value named in `paths` is
// made absolute. Any other name, a name without a value, or a missing name
// of `required` stops with the usage line.
export function readOptions(argv, { names, paths = names, required = names, defaults = {}, usage, fail }) {
  const out = { ...defaults };
  for (let i = 0; i < argv.length; i += 2) {
    const key = String(argv[i]);
    const value = argv[i + 1];
    const name = key.startsWith('--') ? key.slice(2) : '';
    if (!names.includes(name) || value === undefined) fail(`usage: ${usage}`);
    out[name] = paths.includes(name) ? resolve(value) : value;
  }
  if (required.some((name) => !out[name])) fail(`usage: ${usage}`);
  return out;
}
