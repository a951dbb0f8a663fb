// Tools built from words by the program against the stand-in model server
// playing a capable model, with rows saved as a phone or an import saves
// them, and read as a person reads them: the tile on the Tools page, and
// each part's title and body in the main window and on the tool's own page.
//
//   const id = await buildAndSave(bridge, [outline(...), ...partFor(...), ...usual(...)], request, rows);
//   const { main, own } = await bothPages(chromium, bridge, id);
//   partText(main, 'Still owes');                 // "$650.00 ..."
//   await tileFacts(chromium, bridge, id);       // {Rows: '6', 'Still owes': '$650.00', ...}

import assert from 'node:assert/strict';
import { noPageErrors } from './dev_bridge.mjs';
import { openToolPage } from './harness.mjs';
import { startFakeLlama } from './fake_llama.mjs';

// The answer to one question, by its schema name and words of its user text.
export const rule = (schema, answer, user) => ({
  name: schema, when: { schema: `"name":"${schema}"`, ...(user ? { user } : {}) }, answer: { content: JSON.stringify(answer) },
});
export const outline = (about, title, columns, needs) => rule('tool_outline', {
  about, columns: columns.map(([name, holds]) => ({ holds, name })), data_kind: 'costs', needs, pages: [], title,
});
export const partFor = (need, kind, title, shows, of, words) => [
  rule('search_words', { words }, `The user wants: ${need}`),
  rule('part_choice', { kind, of, shows, title }, `The user wants: ${need}`),
];
export const usual = (request, picture) => [
  rule('search_words', { words: ['list', 'table', 'rows'] }, `The user wants: ${request}`),
  rule('template_choice', { template: 'none' }),
  rule('icon_pictures', { pictures: [picture, 'list', 'page'] }),
  rule('icon_choice', { picture }),
];

// Days from today as the program and the pages see it (both run in UTC here).
export const day = (n) => {
  const d = new Date();
  d.setUTCDate(d.getUTCDate() + n);
  return d.toISOString().slice(0, 10);
};

// Builds the request against a stand-in answering by the rules, then saves
// the rows into the tool's first list. Answers the tool's id.
export async function buildAndSave(bridge, rules, request, rows) {
  const llama = await startFakeLlama({ rules });
  try {
    await bridge.invoke('update_engine_settings', { llamaServerUrl: llama.url, forceFallback: false });
    const made = await bridge.invoke('create_mini_app', { title: 'Untitled tool', prompt: '', lifespan: 'Project' });
    const built = await bridge.invoke('compile_app_blueprint_patch', {
      request: { app_id: made.app_id, scope: { kind: 'global' }, prompt: request, attached_files: [] },
    });
    const unanswered = llama.requests().filter((r) => r.path === '/v1/chat/completions' && !r.rule);
    assert.deepEqual(unanswered.map((r) => r.body?.slice(0, 200)), [], 'every question had its capable answer');
    const table = built.blueprint.widgets.find((w) => w.widget_type === 'data.grid');
    await bridge.invoke('save_mini_app_data', { appId: made.app_id, data: { ...built.updated_state, [table.binding_key]: rows } });
    return made.app_id;
  } finally {
    await bridge.invoke('update_engine_settings', { llamaServerUrl: '', forceFallback: true }).catch(() => {});
    await llama.close();
  }
}

export async function tile(bridge, id) {
  const [answer] = await bridge.invoke('load_tool_tiles', { appIds: [id] });
  return answer;
}

// The facts the tool's tile shows on the Tools page, by their labels.
export async function tileFacts(chromium, bridge, id) {
  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl());
  const facts = page.locator(`.tool-tile[data-app-id="${id}"] .tile-fact`);
  await page.locator(`.tool-tile[data-app-id="${id}"] .tile-fact`, { hasText: 'Rows' }).waitFor();
  const shown = await facts.evaluateAll((all) => Object.fromEntries(all.map((f) => [
    f.querySelector('.tile-fact-label').textContent, f.querySelector('.tile-fact-value').textContent])));
  noPageErrors(page);
  return shown;
}

// What each part shows, by its title: in the main window and on the own page.
const shown = (page, cards, title, body) => page.locator(cards).evaluateAll((all, [t, b]) => Object.fromEntries(all.map((card) => [
  card.querySelector(t)?.textContent.trim() ?? '', card.querySelector(b)?.innerText.replace(/\s+/g, ' ').trim() ?? '',
])), [title, body]);

export async function bothPages(chromium, bridge, id) {
  const main = await chromium.newPage();
  await main.goto(bridge.pageUrl({ view: 'open-tool', tool: id, mode: 'committed' }));
  await main.locator('.part-card[data-part-id]').first().waitFor();
  const { pairing_token: token } = await bridge.invoke('get_companion_info');
  const own = await chromium.newPage();
  // The tool's page, in the frame of the bridge's page around it.
  const frame = await openToolPage(own, `${bridge.origin}/api/apps/${encodeURIComponent(id)}/html?token=${encodeURIComponent(token)}`);
  await frame.locator('#app-grid .card[data-part-id]').first().waitFor();
  const parts = {
    main: await shown(main, '.part-card[data-part-id]', '.part-title-text', '.part-body'),
    own: await shown(frame, '#app-grid .card[data-part-id]', '.card-title', '.card-body'),
  };
  noPageErrors(main);
  noPageErrors(own);
  return parts;
}

export const partText = (parts, title) => {
  const found = Object.entries(parts).find(([name]) => name.includes(title));
  assert.ok(found, `no part titled ${title} among ${Object.keys(parts).join(', ')}`);
  return found[1];
};
