// The pages as a person meets them, through the development bridge (the
// real dispatcher over a real application state with the two example
// tools): what the pages say is so, and nothing on them is cut or covered.

import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';
import { makeToolThrough, noPageErrors, part, startDevBridge } from '../lib/dev_bridge.mjs';
import { layoutFaults } from '../lib/layout_faults.mjs';

const chromium = useBrowser();
let bridge;

before(async () => {
  bridge = await startDevBridge();
});
after(async () => {
  await bridge?.close();
});

test('what Settings and Help say of the library is what the pages show', async () => {
  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl({ view: 'settings' }));
  const lead = page.locator('.library-report p').first();
  await lead.getByText('Quorvel ships with', { exact: false }).waitFor();
  const offered = Number(/ (\d+) of them are offered under Add a part/.exec(await lead.textContent())?.[1]);
  const says = await page.locator('.library-card > p').first().textContent();
  const section = /Help, under (.+?), says what goes in it/.exec(says)?.[1];
  assert.ok(section, says);

  // The parts gallery of a tool lists that many under All.
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: 'app-renovation-tracker' }));
  await page.getByRole('button', { name: 'More parts…' }).click();
  await page.getByRole('tab', { name: `All (${offered})` }).waitFor();

  // Help has the section Settings names, and it says what a library file holds.
  await page.keyboard.press('Escape');
  await page.keyboard.press('F1');
  const card = page.locator('.help-card').filter({ has: page.getByRole('heading', { name: section }) });
  for (const key of ['"parts"', '"themes"', '"connectors"', '"pack"']) await card.getByText(key, { exact: false }).waitFor();
  // Nothing there speaks of examples the request box does not have.
  assert.equal(await page.getByText(/examples under the box/i).count(), 0);
  noPageErrors(page);
});

test('the Model section is a press away, says why a download was refused and takes a server of ones own', async () => {
  const page = await chromium.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(bridge.pageUrl({ view: 'settings' }));
  await page.getByRole('navigation', { name: 'On this page' }).getByRole('button', { name: 'Model' }).click();
  const card = page.locator('.model-card');
  const box = await card.boundingBox();
  assert.ok(box && box.y >= 0 && box.y < 900, `the Model card is in view: ${JSON.stringify(box)}`);

  // This copy's catalogue gives no checked digest for the model: the page
  // says so before anything is pressed, offers no download that would be
  // refused, and says where to put the file; and what works without it.
  const { folder, picture_program_here: pictures } = await bridge.invoke('model_setup_state');
  await card.getByText('This copy of Quorvel can download Speech to text: press Download. It cannot download Planning and building', { exact: false }).waitFor();
  const primary = card.locator('[data-model="primary_llm"]');
  assert.equal(await primary.getByRole('button', { name: 'Download' }).count(), 0);
  await primary.getByText(`Put the file at ${folder}/Qwen3.5-4B-UD-Q4_K_XL.gguf and Quorvel uses it.`).waitFor();
  await primary.getByText('Without it, tools are built by rule and tasks cannot be planned.', { exact: false }).waitFor();
  await card.locator('[data-model="mmproj_vision"]').getByText(pictures
    ? 'Without it, photos are read by the picture reader on this computer, tesseract.'
    : 'Without it, and without the picture reader tesseract, photos cannot be read.').waitFor();
  assert.equal(await card.getByText("working-out sheet's questions", { exact: false }).count(), 0);

  // A download that is refused says why, not that the connection is at
  // fault, and what can be done instead.
  await page.route('**/invoke/download_model_artifact', (route) => route.fulfill({
    status: 422, contentType: 'application/json',
    body: JSON.stringify({ error: 'Validation error: Quorvel has no checked digest for ggml-large-v3-turbo-q5_0.bin, so it does not download it.' }),
  }));
  await card.locator('[data-model="whisper_audio"]').getByRole('button', { name: 'Download' }).click();
  const problem = page.locator('.model-card [role="alert"]');
  await problem.getByText('Quorvel has no checked digest for', { exact: false }).waitFor();
  const said = await problem.textContent();
  assert.ok(said.includes(`Put it at ${folder}/ggml-large-v3-turbo-q5_0.bin and Quorvel uses it.`), said);
  assert.match(said, /Give its address below\.$/);
  assert.doesNotMatch(said, /internet|HTTP/);

  // A server the person runs is kept as the engine's address, and the
  // managed one comes back when asked.
  await card.getByRole('textbox', { name: 'Model server address' }).fill('localhost:8080');
  await card.getByRole('button', { name: 'Use this server' }).click();
  await card.getByText('beginning http:// or https://', { exact: false }).waitFor();
  assert.equal((await bridge.invoke('get_engine_settings')).llama_server_url.startsWith('http://127.0.0.1:'), true);
  // Where nothing listens, the address is kept and the page says that no
  // server answered there; where one answers its health check, it is used.
  const listening = async (answer) => {
    const server = createServer((req, res) => answer(req, res));
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return server;
  };
  const closed = await listening(() => {});
  const nobody = `http://127.0.0.1:${closed.address().port}`;
  await new Promise((resolve) => closed.close(resolve));
  await card.getByRole('textbox', { name: 'Model server address' }).fill(nobody);
  await card.getByRole('button', { name: 'Use this server' }).click();
  await page.locator('.model-card').getByText(`Nothing answered at ${nobody}: no server is listening there`, { exact: false }).waitFor();
  assert.equal(await page.locator('.model-card').getByText('Quorvel uses the model server', { exact: false }).count(), 0);
  assert.equal((await bridge.invoke('get_engine_settings')).llama_server_url, nobody);
  const healthy = await listening((req, res) => {
    res.writeHead(req.url === '/health' ? 200 : 404, { 'content-type': 'application/json' });
    res.end('{"status":"ok"}');
  });
  const ours = `http://127.0.0.1:${healthy.address().port}`;
  try {
    await card.getByRole('textbox', { name: 'Model server address' }).fill(ours);
    await card.getByRole('button', { name: 'Use this server' }).click();
    await page.locator('.model-card').getByText(`Quorvel uses the model server at ${ours}: it answered its health check.`).waitFor();
  } finally {
    healthy.closeAllConnections();
    await new Promise((resolve) => healthy.close(resolve));
  }
  await page.locator('.model-card').getByRole('button', { name: 'Go back to Quorvel\'s own' }).click();
  await page.locator('.model-card').getByText('If you run llama-server', { exact: false }).waitFor();
  const own = await bridge.invoke('get_engine_settings');
  assert.equal(own.llama_server_url, `http://127.0.0.1:${own.ephemeral_port}`);
  noPageErrors(page);
});

// Each page, drawn and waited for; `then` puts it in a state worth looking
// at as well.
const PAGES = [
  ['Tools', {}, (page) => page.locator('.tool-tile-new').waitFor()],
  ['Tasks', { view: 'tasks' }, (page) => page.getByRole('heading', { name: 'Run a task' }).waitFor()],
  ['Phone capture', { view: 'companion' }, (page) => page.getByRole('heading', { name: 'Send things from your phone' }).waitFor()],
  ['Settings', { view: 'settings' }, (page) => page.locator('.library-report p').first().waitFor()],
  ['Help', { view: 'help' }, (page) => page.getByRole('heading', { name: 'How Quorvel works' }).waitFor()],
  ['the new tool', { view: 'new-tool' }, (page) => page.getByRole('button', { name: 'Build tool' }).waitFor()],
  ['the renovation tool in Draft', { view: 'open-tool', tool: 'app-renovation-tracker' }, async (page, look) => {
    await page.locator('.part-pills').waitFor();
    await look('with the banner selected');
    // A part in the second row selected: its size bar covers none of its neighbours.
    await page.locator('[data-part-id]').nth(2).click({ position: { x: 4, y: 4 } });
    await page.locator('[data-part-id]').nth(2).locator('.part-pills').waitFor();
  }],
  ['the renovation tool in use', { view: 'open-tool', tool: 'app-renovation-tracker', mode: 'committed' }, async (page, look) => {
    await page.locator('.editor-use [data-part-id]').first().waitFor();
    await look('as it opens');
    await page.getByRole('button', { name: 'Add several…' }).first().click();
    await page.locator('.qp-several').waitFor();
  }],
  ['the trip tool in Draft', { view: 'open-tool', tool: 'app-weekend-itinerary' }, (page) => page.locator('.part-pills').waitFor()],
  ['the trip tool in use', { view: 'open-tool', tool: 'app-weekend-itinerary', mode: 'committed' },
    (page) => page.locator('.editor-use [data-part-id]').first().waitFor()],
];

test('no page cuts or covers a text at 1280×800 and 1920×1080, and a new tool shows all its controls', async () => {
  // A target bar with no target yet, in a narrow card: its Target field stays in the card.
  const narrow = await makeToolThrough(bridge, 'Savings', [
    part('w_goal', 'viz.progress', 'Saved so far', 'expenses', { col: 1, row: 1, col_span: 2, row_span: 2 }, { value_field: 'amount' }),
  ], { expenses: [{ id: 'r1', amount: 120 }] });
  const pages = [...PAGES, ['a narrow target bar', { view: 'open-tool', tool: narrow, mode: 'committed' },
    (page) => page.locator('input[data-target]').waitFor()]];
  const faults = [];
  for (const [width, height] of [[1280, 800], [1920, 1080]]) {
    const page = await chromium.newPage({ viewport: { width, height } });
    for (const [name, query, ready] of pages) {
      await page.goto(bridge.pageUrl(query));
      const look = async (state = '') => {
        await page.evaluate(() => document.fonts.ready);
        for (const fault of await layoutFaults(page)) faults.push(`${width}×${height} ${name}${state ? ` ${state}` : ''}: ${fault}`);
      };
      await ready(page, look);
      await look();
      if (name === 'the new tool') {
        // Every control of the new tool is in the window as it opens.
        const out = await page.locator('.editor').evaluate((editor) => [...editor.querySelectorAll('button, input, textarea, select')]
          .filter((el) => el.checkVisibility() && !el.closest('[hidden]'))
          .filter((el) => el.getBoundingClientRect().bottom > innerHeight || el.getBoundingClientRect().right > innerWidth)
          .map((el) => el.getAttribute('aria-label') || el.textContent.trim() || el.placeholder));
        assert.deepEqual(out, [], `${width}×${height}: controls below or beside the window`);
      }
    }
    noPageErrors(page);
  }
  assert.deepEqual(faults, []);
});

test('Ctrl+Enter in the description builds the tool', async () => {
  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl({ view: 'new-tool' }));
  const request = page.getByRole('textbox', { name: 'Describe the tool' });
  await request.fill('Keep the jobs of a move: each job, who does it and whether it is done.');
  await request.press('Control+Enter');
  await page.getByText(/^Your tool is built: \d+ parts?\./).waitFor({ timeout: 30000 });
  assert.ok((await page.locator('[data-part-id]').count()) > 0);
  noPageErrors(page);
});
