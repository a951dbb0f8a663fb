// The task runner: describe a job, review the steps Quorvel plans, allow the
// outside services they use, run them and read what was done. Shown on the
// Tasks page and, by the tool editor, in the task dialog.
//
//   createTaskRunner(host, { client, examples, initialGoal, planAtOnce, showLastRun, onClose, openTool, setWorking,
//                            toolChanged })
//
// States: describe (with an optional notice), planning, cannot, review,
// running, failed, done. One run at a time: the buttons are replaced by the
// running view, with Stop, until the run ends. With showLastRun the runner
// starts from the last run when there is one: still going (it follows it),
// or ended (its result), unless the person moved on from it.

import { h } from '../../core/dom.js';
import { openEventStream } from '../../client/events.js';
import {
  DEFAULT_EXAMPLE, allowGroups, cleanRunnerError, connectorName, exampleAnswer, planOutcome, problemsHeading, runSummary,
  sampleNote, scheduleNote, stepFromEvent, stepText,
} from './runner_logic.js';

const list = (v) => (Array.isArray(v) ? v : []);
// How long a run waits for its event stream to open.
const STREAM_WAIT_MS = 2000;
// The program whose last run the person moved on from (Run another task,
// Change the task): coming back to the page does not show it again.
let movedOnFrom = null;

export function createTaskRunner(host, options = {}) {
  const { client } = options;
  const examples = list(options.examples).map((e) => String(e));
  const hasClose = typeof options.onClose === 'function';
  const setWorking = options.setWorking || (() => {});
  const platformMod = /Mac|iPhone|iPad/.test(`${globalThis.navigator?.platform || ''} ${globalThis.navigator?.userAgent || ''}`);
  const st = { name: 'describe', notice: '', goal: String(options.initialGoal ?? ''), connectors: new Map(), plan: null, faults: [], step: 1, note: '', stopping: false, message: '', run: null };
  let socket = null;
  let box = null;

  async function readConnectors() {
    try {
      const listed = await client.listConnectors();
      const map = new Map();
      for (const c of list(listed)) if (c?.summary?.connector_id) map.set(c.summary.connector_id, c);
      st.connectors = map;
    } catch {
      st.connectors = new Map();
    }
  }

  const button = (text, onClick, cls = 'btn') => h('button', { class: cls, type: 'button', text, on: { click: onClick } });
  const closeButton = (text) => (hasClose ? button(text, () => options.onClose()) : null);
  const goalLine = () => h('p', { class: 'runner-goal' }, h('span', { class: 'muted', text: 'The task: ' }), st.goal);

  function go(name, extra = {}) {
    Object.assign(st, { name }, extra);
    draw();
  }

  // Back to describe from a run's end: that run is not shown again.
  function moveOn(extra) {
    movedOnFrom = st.plan?.program_id ?? null;
    go('describe', extra);
  }

  function draw() {
    const view = {
      describe: drawDescribe, planning: drawDescribe, cannot: drawCannot, review: drawReview, running: drawRunning, failed: drawFailed, done: drawDone,
    }[st.name];
    host.replaceChildren(h('div', { class: 'task-runner', dataset: { state: st.name } }, view()));
  }

  function drawDescribe() {
    const planning = st.name === 'planning';
    box = h('textarea', {
      class: 'field runner-goal-box',
      rows: 3,
      value: st.goal,
      disabled: planning,
      placeholder: `For example: ${examples[0] ?? DEFAULT_EXAMPLE}`,
      attrs: { id: 'qv-task-goal' },
      on: {
        input: () => { st.goal = box.value; },
        keydown: (event) => {
          if (event.key === 'Enter' && (platformMod ? event.metaKey : event.ctrlKey)) {
            event.preventDefault();
            plan();
          }
        },
      },
    });
    const tries = !planning && examples.length
      ? h('div', { class: 'runner-tries' }, h('span', { class: 'muted', text: 'Try' }), examples.map((example) => button(example, () => {
        st.goal = example;
        box.value = example;
        box.focus();
      }, 'btn small')))
      : null;
    const show = h('button', { class: 'btn primary', type: 'button', disabled: planning, on: { click: () => plan() } },
      planning ? [h('span', { class: 'spin' }), 'Working out the steps…'] : 'Show the steps');
    return [
      h('label', { class: 'runner-label', text: 'What should Quorvel do?', attrs: { for: 'qv-task-goal' } }),
      box,
      tries,
      st.name === 'describe' && st.notice ? h('p', { class: 'problem', attrs: { role: 'alert' }, text: st.notice }) : null,
      h('div', { class: 'runner-buttons' }, show, closeButton('Cancel')),
    ];
  }

  async function plan() {
    if (st.name === 'planning') return;
    const goal = st.goal.trim();
    if (!goal) {
      go('describe', { notice: 'Describe the task first.' });
      box?.focus();
      return;
    }
    st.goal = goal;
    go('planning', { notice: '' });
    setWorking(true, 'Working out the steps…');
    try {
      if (st.connectors.size === 0) await readConnectors();
      const planned = await client.createProgramBlueprint(goal);
      const outcome = planOutcome(planned);
      if (outcome.state === 'cannot') go('cannot', { plan: planned, message: outcome.reason });
      else go('review', { plan: planned, faults: outcome.faults });
    } catch (err) {
      go('describe', { notice: cleanRunnerError(err) });
    } finally {
      setWorking(false);
    }
  }

  function drawCannot() {
    return [
      goalLine(),
      h('h2', { text: 'Quorvel can’t do this yet' }),
      h('p', { text: st.message }),
      h('div', { class: 'runner-buttons' }, button('Change the task', () => go('describe', { notice: '' })), closeButton('Close')),
    ];
  }

  function stepList(marks) {
    return h('ol', { class: 'runner-steps' }, list(st.plan?.steps).map((step, i) => {
      const number = typeof step?.step_index === 'number' && step.step_index > 0 ? step.step_index : i + 1;
      const mark = marks ? marks(number) : '';
      const example = exampleAnswer(st.plan, step?.connector_id);
      return h('li', { class: `runner-step${mark ? ` ${mark}` : ''}`, dataset: { step: String(number) } },
        h('span', { class: 'runner-step-number', text: String(number) }),
        h('span', { class: 'runner-step-text', text: stepText(step) }),
        h('span', { class: 'runner-step-uses muted', text: connectorName(step?.connector_id, st.connectors) }),
        example ? h('span', { class: 'runner-step-example' }, h('span', { class: 'badge', text: 'Example' }), ' ', example) : null,
        mark === 'now' ? h('span', { class: 'runner-step-mark', text: 'Now' }) : mark === 'done' ? h('span', { class: 'runner-step-mark', text: 'Done' }) : null);
    }));
  }

  // Steps the check refused: what is wrong with them, and no way to run them.
  function drawRefused() {
    return [
      goalLine(),
      h('div', { class: 'eyebrow', text: 'Before Quorvel starts' }),
      h('h2', { text: 'Quorvel can’t run these steps' }),
      stepList(),
      h('div', { class: 'runner-faults', attrs: { role: 'alert' } }, h('strong', { text: 'What is wrong with them:' }),
        h('ul', {}, st.faults.map((f) => h('li', { text: f })))),
      h('p', { text: 'Change the task, then show the steps again.' }),
      h('div', { class: 'runner-buttons' }, h('button', { class: 'btn primary', type: 'button', text: 'Run task', disabled: true }),
        button('Change the task', () => go('describe', { notice: '' })), closeButton('Cancel')),
    ];
  }

  function drawReview() {
    if (st.faults.length) return drawRefused();
    const groups = allowGroups(st.plan, st.connectors);
    const ticks = [];
    const runButton = h('button', { class: 'btn primary', type: 'button', text: 'Run task' });
    const hint = h('p', { class: 'muted', text: 'Tick the box above to allow it, then Run task can be pressed.' });
    const status = h('p', { class: 'problem', attrs: { role: 'alert' }, hidden: true });
    const refresh = () => {
      const all = ticks.every((t) => t.checked);
      runButton.disabled = !all;
      hint.hidden = all;
    };
    const boxes = groups.map((group) => {
      const tick = h('input', { type: 'checkbox', on: { change: refresh } });
      ticks.push(tick);
      return h('div', { class: 'runner-allow', dataset: { connection: group.connectionId } },
        h('label', { class: 'runner-allow-label' }, tick, h('strong', { text: group.lines[0] })),
        group.lines.slice(1).map((line) => h('p', { text: line })),
        group.needsSignIn ? h('p', {}, group.needsSignIn, ' ', button('Open Settings', () => {
          window.dispatchEvent(new CustomEvent('quorvel:navigate', { detail: 'settings' }));
        }, 'btn small')) : null);
    });
    runButton.addEventListener('click', async () => {
      runButton.disabled = true;
      status.hidden = true;
      try {
        for (let i = 0; i < groups.length; i += 1) {
          await client.setConnectionAccess(groups[i].connectionId, groups[i].level);
        }
        if (groups.length) await readConnectors();
      } catch (err) {
        status.textContent = cleanRunnerError(err);
        status.hidden = false;
        refresh();
        return;
      }
      runPlan();
    });
    const note = sampleNote(st.plan, st.connectors);
    const schedule = scheduleNote(st.plan);
    const warnings = list(st.plan?.superintendent?.warnings_or_errors).map((w) => String(w ?? '')).filter((w) => w.trim());
    refresh();
    queueMicrotask(() => (ticks[0] || runButton).focus());
    return [
      goalLine(),
      h('div', { class: 'eyebrow', text: 'Before Quorvel starts' }),
      h('h2', { text: 'These are the steps' }),
      stepList(),
      note ? h('p', { class: 'runner-sample' }, h('span', { class: 'badge', text: 'Sample' }), ' ', note) : null,
      schedule ? h('p', { class: 'runner-schedule', text: schedule }) : null,
      boxes,
      warnings.length ? h('div', { class: 'runner-warnings' }, h('strong', { text: 'Worth a look before you run it.' }),
        h('ul', {}, warnings.map((w) => h('li', { text: w })))) : null,
      h('p', { text: 'Nothing changes until you press Run task.' }),
      groups.length ? hint : null,
      status,
      h('div', { class: 'runner-buttons' }, runButton, button('Change the task', () => go('describe', { notice: '' })), closeButton('Cancel')),
    ];
  }

  function closeSocket() {
    if (socket) socket.close();
    socket = null;
  }

  async function openStream(programId) {
    let info;
    try {
      info = await client.getCompanionInfo();
    } catch {
      return;
    }
    const server = typeof info?.server_url === 'string' ? info.server_url.replace(/\/+$/, '') : '';
    if (!server.startsWith('http') || server === globalThis.location?.origin || st.name !== 'running') return;
    socket = openEventStream(client, (event) => {
      if (st.name !== 'running') return;
      const moved = stepFromEvent(event, programId, st.step);
      if (!moved) return;
      st.step = moved.step;
      st.note = moved.note;
      draw();
    }, { stillWanted: () => st.name === 'running' });
    // The run's first steps would otherwise be done before the socket hears
    // them; a socket that takes long to open is not waited for.
    await Promise.race([socket.ready, new Promise((resolve) => setTimeout(resolve, STREAM_WAIT_MS))]);
  }

  // The running view from `progress` on, following the run's events, until
  // `ended` (which shows what it came to) settles.
  async function whileRunning(programId, progress, ended) {
    go('running', progress);
    setWorking(true, 'Running the task…');
    try {
      await openStream(programId);
      await ended();
    } catch (err) {
      go('failed', { message: cleanRunnerError(err) });
    } finally {
      closeSocket();
      setWorking(false);
    }
  }

  function runPlan() {
    const planned = st.plan;
    movedOnFrom = null;
    return whileRunning(planned.program_id, { step: 1, note: '', stopping: false }, async () => {
      const approved = list(planned.required_manifest).map((m) => m?.connector_id).filter((id) => typeof id === 'string');
      const run = await client.approveAndExecuteProgram(planned.program_id, approved);
      const summary = runSummary(run);
      go('done', { run, summary });
      for (const tool of summary.changed) options.toolChanged?.(tool.appId);
    });
  }

  // Stop: the step that is running finishes, and no later step runs.
  async function stop() {
    if (st.name !== 'running' || st.stopping) return;
    st.stopping = true;
    draw();
    try {
      await client.stopProgram(st.plan?.program_id);
    } catch {
      // The run ended before it heard: its result follows all the same.
    }
  }

  function drawRunning() {
    const stopButton = h('button', { class: 'btn', type: 'button', disabled: st.stopping, on: { click: () => stop() } },
      st.stopping ? 'Stopping after this step…' : 'Stop');
    return [
      goalLine(),
      h('h2', { class: 'runner-running' }, h('span', { class: 'spin' }), ' Running…'),
      stepList((n) => (n < st.step ? 'done' : n === st.step ? 'now' : '')),
      h('p', { class: 'runner-note muted', attrs: { role: 'status' }, text: st.note }),
      h('p', { class: 'muted', text: 'Stop keeps what is done so far: the step that is running finishes, and no later step runs.' }),
      h('div', { class: 'runner-buttons' }, stopButton),
    ];
  }

  // The end of a run as the program kept it: its result, or what stopped it.
  function showEnded(record) {
    if (record.run && typeof record.run === 'object') go('done', { run: record.run, summary: runSummary(record.run) });
    else go('failed', { message: cleanRunnerError(record.error) });
  }

  // A run that was going on when this page was built: followed until it ends.
  function follow(record) {
    const programId = record.program.program_id;
    const progress = { step: Number(record.step) > 0 ? Number(record.step) : 1, note: String(record.note ?? ''), stopping: record.stopping === true };
    return whileRunning(programId, progress, async () => {
      const ended = await client.lastProgramRun(true);
      if (ended?.program?.program_id === programId) showEnded(ended);
      else go('describe', { notice: '' });
    });
  }

  // The last run, shown when the page is built again while it goes on or
  // after it ended (unless the person moved on from it or began another).
  async function showLastRun() {
    let record;
    try {
      record = await client.lastProgramRun();
    } catch {
      return;
    }
    if (!record || typeof record !== 'object' || !record.program || typeof record.program.program_id !== 'string') return;
    if (st.name !== 'describe' || st.goal.trim()) return;
    if (!record.running && movedOnFrom === record.program.program_id) return;
    Object.assign(st, { goal: String(record.program.user_goal ?? ''), plan: record.program, faults: [] });
    if (record.running) follow(record);
    else showEnded(record);
  }

  function drawFailed() {
    return [
      goalLine(),
      h('h2', { text: 'The task stopped' }),
      h('p', { class: 'problem', text: st.message }),
      h('p', { text: 'Steps that had already finished stay as they are.' }),
      h('div', { class: 'runner-buttons' }, button('Try again', () => runPlan(), 'btn primary'),
        button('Change the task', () => moveOn({ notice: '' })), closeButton('Close')),
    ];
  }

  function drawDone() {
    const s = st.summary;
    const schedule = scheduleNote(st.run?.blueprint) || scheduleNote(st.plan);
    return [
      goalLine(),
      h('h2', { text: s.headline }),
      schedule ? h('p', { class: 'runner-schedule', text: schedule }) : null,
      s.lines.length ? h('ul', { class: 'runner-lines' }, s.lines.map((line) => h('li', { text: line }))) : null,
      s.problems.length ? h('div', { class: 'runner-problems' }, h('strong', { text: problemsHeading(s.problems.length) }),
        h('ul', {}, s.problems.map((p) => h('li', { text: p })))) : null,
      s.usedExample ? h('p', { class: 'runner-sample' }, h('span', { class: 'badge', text: 'Sample' }), ' ',
        'Part of this used example data, because that connection has no account yet.') : null,
      h('div', { class: 'runner-buttons' },
        s.changed.map((tool) => button(`Open ${tool.title}`, () => options.openTool?.(tool.appId), 'btn primary')),
        button('Run another task', () => moveOn({ goal: '', notice: '' })),
        closeButton('Close')),
    ];
  }

  draw();
  readConnectors();
  if (options.planAtOnce && st.goal.trim()) plan();
  else if (options.showLastRun) showLastRun();
  return {
    get state() {
      return st.name;
    },
    close: closeSocket,
  };
}
