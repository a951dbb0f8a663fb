// The stand-in model server (testing/fake-llama-server) for browser tests:
// started on a free loopback port with a script of answers, so that the
// application under the development bridge talks to it as to llama-server
// (start the bridge with env {QUORVEL_LLAMA_URL: server.url}). ctest names
// the program in QUORVEL_FAKE_LLAMA.
//
//   const llama = await startFakeLlama({ routes: { 'POST /v1/chat/completions': { content: '{"text":"Hi"}' } } });
//   llama.url; await llama.requests(); await llama.close();

import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';

function program() {
  const bin = process.env.QUORVEL_FAKE_LLAMA;
  if (!bin || !existsSync(bin)) throw new Error('QUORVEL_FAKE_LLAMA does not name the built fake-llama-server: run the test through ctest');
  return bin;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export async function startFakeLlama(script = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'quorvel-fake-llama-'));
  const model = path.join(dir, 'model.gguf');
  const scriptFile = path.join(dir, 'script.json');
  const log = path.join(dir, 'log.jsonl');
  writeFileSync(model, 'not a real model');
  writeFileSync(scriptFile, JSON.stringify(script));
  const port = await freePort();
  const child = spawn(program(), ['-m', model, '--host', '127.0.0.1', '--port', String(port), '--script', scriptFile, '--log', log],
    { stdio: ['ignore', 'ignore', 'inherit'] });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const url = `http://127.0.0.1:${port}`;
  const until = Date.now() + 10000;
  for (;;) {
    try {
      const res = await fetch(`${url}/health`);
      if (res.ok) break;
    } catch {
      // not listening yet
    }
    if (child.exitCode !== null || Date.now() > until) throw new Error('the fake model server did not start');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return {
    url,
    // Every request it was sent, as the log's request lines.
    requests() {
      if (!existsSync(log)) return [];
      return readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line)).filter((l) => l.kind === 'request');
    },
    async close() {
      if (child.exitCode === null) child.kill('SIGTERM');
      await exited;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
