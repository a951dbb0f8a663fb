// The Tasks page: describe a job in a sentence, review the steps Quorvel
// would take, and run them. The runner itself is runner.js; the task dialog
// (opened by the tool editor when a part asks for a task) hosts the same
// runner.

import { h } from '../../core/dom.js';
import { openModal } from '../common/modal.js';
import { createTaskRunner } from './runner.js';
import { examplesForTools } from './runner_logic.js';
import { canDownload } from '../settings/settings_logic.js';

function pageHead() {
  return [
    h('div', { class: 'eyebrow', text: 'Tasks' }),
    h('h1', { text: 'Run a task' }),
    h('p', { class: 'page-intro' },
      h('strong', { text: 'How this works:' }),
      ' Describe a job in a sentence, such as adding a folder of invoices to one of your tools. Quorvel lists the steps it would take, then waits for you to press ',
      h('strong', { text: 'Run task' }), '.'),
  ];
}

export const MODEL_FIRST = 'Planning a task needs the on-device model, which is not on this computer yet.';

// What the person can do about it: download the model where this copy can,
// else put the file where Quorvel looks for it, or use a server of their own.
export function modelFirstText(settings) {
  const models = Array.isArray(settings?.models) ? settings.models : [];
  const primary = models.find((m) => m && m.key === 'primary_llm');
  if (primary && canDownload(primary)) return `${MODEL_FIRST} Download it in Settings, under Model, and the steps can be worked out.`;
  const path = typeof primary?.local_path === 'string' && primary.local_path ? primary.local_path : '';
  return `${MODEL_FIRST} This copy of Quorvel cannot download it: put the model file ${path ? `at ${path}` : 'in its models folder'}, `
    + 'or give the address of a model server of your own in Settings, under Model, and the steps can be worked out.';
}

// Whether the engine's settings say that no model can plan a task: none
// answers at its address and its file is not on this computer.
export function needsModelFirst(settings) {
  if (!settings || typeof settings !== 'object' || settings.llama_reachable === true) return false;
  const models = Array.isArray(settings.models) ? settings.models : [];
  const primary = models.find((m) => m && m.key === 'primary_llm');
  return Boolean(primary) && primary.exists_on_disk !== true;
}

// The tools (at most the first MOST_LOOKED_AT) with their blueprints, so
// that the examples name one they fit; a blueprint that cannot be read
// counts as none.
const MOST_LOOKED_AT = 12;
async function withBlueprints(client, tools) {
  const first = tools.slice(0, MOST_LOOKED_AT);
  const blueprints = await Promise.all(first.map((tool) => client.loadAppBlueprint(tool?.app_id).catch(() => null)));
  return first.map((tool, i) => ({ title: tool?.title, blueprint: blueprints[i] }));
}

// shell: { openTool(appId), setWorking(on, text) }
export async function renderTasksPage(container, { client, shell }) {
  let tools;
  try {
    tools = await client.listMiniApps();
  } catch {
    tools = [];
  }
  if (!Array.isArray(tools)) tools = [];
  const card = h('div', { class: 'card task-card' });
  const modelNote = h('p', { class: 'task-model-note', hidden: true, attrs: { role: 'note' } });
  container.replaceChildren(h('section', { class: 'page tasks-page' }, pageHead(), modelNote, card));
  // Said before Show the steps is pressed: planning needs the model.
  client.getEngineSettings?.().then((settings) => {
    if (!needsModelFirst(settings)) return;
    modelNote.textContent = modelFirstText(settings);
    modelNote.hidden = false;
  }).catch(() => {});
  if (!tools.length) {
    card.append(h('h2', { text: 'Make a tool first' }),
      h('p', { text: 'A task adds things to one of your tools, and you have none yet. Go to Tools and make one, then come back.' }));
    return null;
  }
  return createTaskRunner(card, {
    client,
    showLastRun: true,
    examples: examplesForTools(await withBlueprints(client, tools)),
    openTool: (appId) => shell.openTool(appId),
    setWorking: (on, text) => shell.setWorking(on, text),
  });
}

// The task dialog "Run a task": a runner with the given options (examples,
// initialGoal, planAtOnce, openTool, setWorking, toolChanged) and a close
// button. A dialog already open is replaced.
export function openTaskDialog(options = {}) {
  let runner = null;
  const modal = openModal({ kind: 'task', label: 'Run a task', className: 'task-dialog', onClose: () => runner?.close() });
  const host = h('div');
  modal.box.append(h('h2', { text: 'Run a task' }), host);
  runner = createTaskRunner(host, { ...options, onClose: () => modal.close() });
  return modal;
}
