// The task runner's decisions that need no page: the examples offered for
// the person's first tool, cleaning an error text, what a plan leads to, the
// allow boxes and the sample note of a plan, and the summary of a finished
// run. Every text here is plain text; the page escapes it where it shows it.

import { isIpcUnavailable } from '../../client/commands.js';
import { formatMoneyIn, joinAnd } from '../../core/values.js';
import { columnFacts, isMoneyColumn } from '../../parts/table-logic.js';

export const PREVIEW_TEXT = 'Tasks run in the Quorvel app. This page is a preview of how it looks.';
export const NO_REASON_TEXT = 'The task stopped and gave no reason.';
export const DEFAULT_EXAMPLE = 'Add every invoice in my Downloads folder to one of your tools';

// The first tool's title as it stands (trimmed): a task finds the tool by
// its whole title, so no part of it is left out.
export function exampleName(title) {
  return String(title ?? '').trim();
}

// The examples offered for a tool: invoices, quotes and fees for a tool that
// keeps costs, files of a folder for any other.
export function examplesFor(title, costs = true) {
  const name = exampleName(title);
  if (!costs) {
    return [
      `Add a row to ${name} for every file in my Documents folder`,
      `Add the newest file in my Downloads folder to ${name}`,
    ];
  }
  return [
    `Add every invoice in my Downloads folder to ${name}`,
    `Add the newest quote in Documents to ${name}`,
    `Add a $120 call-out fee from Sparky & Co to ${name}`,
  ];
}

// Whether a tool keeps costs: a table of its list of expenses, or with a
// column of money (declared so, or named for an amount).
export function keepsCosts(blueprint) {
  return list(blueprint?.widgets).some((part) => {
    if (part?.widget_type !== 'data.grid') return false;
    if (part.binding_key === 'expenses') return true;
    const facts = columnFacts(part, []);
    return list(part.props?.columns).some((column) => typeof column === 'string' && isMoneyColumn(column, facts));
  });
}

// The examples for the person's tools (each {title, blueprint}, in their
// order): those of the first that keeps costs, else of the first tool.
export function examplesForTools(tools) {
  const all = list(tools);
  const costs = all.find((tool) => keepsCosts(tool?.blueprint));
  if (costs) return examplesFor(costs.title, true);
  return all.length ? examplesFor(all[0]?.title, false) : [];
}

const PREFIXES = [
  /^Error:\s*/i,
  /^Connector error \([^)]*\):\s*/i,
  /^(?:Inference|Validation|Storage|Sync|Media pipeline|Process) error:\s*/i,
  /^Manifest approval error:\s*/i,
  /^Not found:\s*/i,
];

// The text the runner shows for a failure.
export function cleanRunnerError(error) {
  if (isIpcUnavailable(error)) return PREVIEW_TEXT;
  let text = error instanceof Error ? error.message : typeof error?.message === 'string' ? error.message : String(error ?? '');
  for (const prefix of PREFIXES) text = text.replace(prefix, '');
  text = text.trim();
  return text || NO_REASON_TEXT;
}

const list = (v) => (Array.isArray(v) ? v : []);

// What a planned program leads to: {state: 'cannot', reason}, or {state:
// 'review', faults}: the steps, with what the check found wrong with them
// when it refused them (then they cannot be run).
export function planOutcome(plan) {
  const failed = plan?.status && typeof plan.status === 'object' ? plan.status.Failed : null;
  const reason = failed && typeof failed.reason === 'string' ? failed.reason.trim() : '';
  const warnings = list(plan?.superintendent?.warnings_or_errors).map((w) => String(w ?? '').trim()).filter((w) => w);
  if (list(plan?.steps).length > 0) {
    if (!failed) return { state: 'review', faults: [] };
    return { state: 'review', faults: warnings.length ? warnings : [reason || 'The check found a fault in these steps.'] };
  }
  if (reason) return { state: 'cannot', reason };
  if (warnings.length) return { state: 'cannot', reason: warnings.join(' ') };
  return { state: 'cannot', reason: 'Nothing connected can do this.' };
}

// What the plan (or the run's copy of it) says about a goal that asks for
// repeats, which tasks do not keep; '' when it asks for none.
export function scheduleNote(plan) {
  return typeof plan?.schedule_note === 'string' ? plan.schedule_note.trim() : '';
}

export function stepText(step) {
  const summary = String(step?.summary ?? '').trim();
  return summary || String(step?.raw_intent ?? '').trim();
}

export function connectorName(id, byId) {
  const c = byId?.get?.(id);
  const name = c?.summary?.display_name;
  return typeof name === 'string' && name.trim() ? name : String(id ?? '');
}

// The connectors a plan uses, each once, in order of first use.
function planConnectors(plan) {
  const ids = [];
  for (const step of list(plan?.steps)) if (step && !ids.includes(step.connector_id)) ids.push(step.connector_id);
  for (const entry of list(plan?.required_manifest)) if (entry && !ids.includes(entry.connector_id)) ids.push(entry.connector_id);
  return ids.filter((id) => typeof id === 'string' && id !== '');
}

// "<names> is not connected …" when a connector the plan uses answers with
// example data; '' when none does.
export function sampleNote(plan, byId) {
  const names = planConnectors(plan).filter((id) => byId?.get?.(id)?.summary?.sample_only === true).map((id) => connectorName(id, byId));
  if (!names.length) return '';
  if (names.length === 1) return `${names[0]} is not connected to an account yet, so it returns example data.`;
  return `${joinAnd(names)} are not connected to an account yet, so they return example data.`;
}

// What the plan says a step of this connector will not do, because the
// connector answers with example data only ("Example answer: nothing will be
// booked."); '' for a connector that does its work. The plan's approval
// list carries it.
export function exampleAnswer(plan, connectorId) {
  const entry = list(plan?.required_manifest).find((m) => m?.connector_id === connectorId);
  return typeof entry?.example_answer === 'string' ? entry.example_answer.trim() : '';
}

// "It sends …" from a comma-separated list of what a connector sends.
export function sendsPhrase(sends) {
  const items = String(sends ?? '').split(',').map((s) => s.trim()).filter((s) => s);
  if (!items.length) return 'what each step needs';
  if (items.length === 1 && /\s/.test(items[0])) return items[0];
  return joinAnd(items.map((item) => `the ${item}`));
}

// The allow boxes of a plan: its distinct connectors that reach outside and
// are not allowed, grouped by connection in order of first use.
export function allowGroups(plan, byId) {
  const groups = [];
  for (const id of planConnectors(plan)) {
    const summary = byId?.get?.(id)?.summary;
    const outside = summary?.outside;
    if (!outside || typeof outside !== 'object' || outside.allowed === true) continue;
    const key = String(outside.connection_id || id);
    let group = groups.find((g) => g.connectionId === key);
    if (!group) {
      group = { connectionId: key, connectors: [] };
      groups.push(group);
    }
    group.connectors.push(summary);
  }
  return groups.map((g) => {
    const first = g.connectors[0];
    const outside = first.outside;
    const name = String(outside.connection_name || '').trim() || String(first.display_name || first.connector_id || '');
    const changes = g.connectors.some((c) => c.outside?.access === 'change');
    const host = String(outside.host ?? '');
    const does = g.connectors.map((c) => String(c.outside?.does || c.description || '').trim()).filter((t) => t).join(' ');
    const sends = g.connectors.map((c) => c.outside?.sends).find((s) => typeof s === 'string' && s.trim()) ?? '';
    const signIn = outside.sign_in && typeof outside.sign_in === 'object' ? outside.sign_in : null;
    const lines = [
      changes ? `Allow ${name} to read and make changes at ${host}.` : `Allow ${name} to read at ${host}.`,
      outside.allowed_level === 'read' && changes ? 'So far it may only read there.' : 'This task uses it for the first time.',
      `In this task it does this: ${does}`,
      `It sends ${sendsPhrase(sends)}.`,
      'You can change how far it may go in Settings.',
    ];
    const needsSignIn = signIn && signIn.have !== true
      ? `It also needs your ${String(signIn.label ?? '')}. Enter it in Settings, under Connections, then run the task.` : '';
    return { connectionId: g.connectionId, name, level: changes ? 'change' : 'read', lines, needsSignIn };
  });
}

// The step a StepExecuting event of this plan moves to, or null when the
// event is not for it. A step index that is not a number, or is 0, keeps the
// current step.
export function stepFromEvent(event, programId, current) {
  if (!event || event.event_type !== 'StepExecuting') return null;
  const payload = event.payload && typeof event.payload === 'object' ? event.payload : {};
  if (payload.program_id !== programId) return null;
  const index = typeof payload.step_index === 'number' && Number.isFinite(payload.step_index) && payload.step_index !== 0
    ? payload.step_index : current;
  return { step: index, note: String(payload.summary ?? '') };
}

// ---- the summary of a run

const DATE_LIKE = /^(?:\d{4}-\d{2}-\d{2}|\d{1,2}\/\d{1,2}\/\d{2,4})/;
const spaced = (key) => String(key).replaceAll('_', ' ');
const isPlain = (v) => typeof v === 'string' || typeof v === 'number' || typeof v === 'boolean';

// An amount in the row's own currency when it has one (a bill in euros).
function amountText(value, currency) {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  if (!Number.isFinite(n) || n === 0) return '';
  return formatMoneyIn(n, typeof currency === 'string' && /^[A-Z]{3}$/.test(currency) ? currency : null);
}

function addedRowSentence(record, tool) {
  const rec = record && typeof record === 'object' && !Array.isArray(record) ? record : {};
  const fields = Object.entries(rec).filter(([k, v]) => k !== 'id' && k !== 'currency' && v !== null && v !== '' && typeof v !== 'object');
  const textField = fields.find(([, v]) => typeof v === 'string' && v.trim() !== '' && !DATE_LIKE.test(v.trim()));
  const amount = amountText(rec.amount, rec.currency);
  if (rec.vendor !== undefined || !textField) {
    const what = (typeof rec.vendor === 'string' && rec.vendor.trim()) || (textField ? textField[1] : '') || 'a row';
    return `Added ${what}${amount ? `, ${amount}` : ''} to ${tool}.`;
  }
  const details = fields.filter((f) => f !== textField).slice(0, 6).map(([k, v]) => `${spaced(k)} ${v}`);
  return details.length ? `Added ${textField[1]} to ${tool}: ${details.join(', ')}.` : `Added ${textField[1]} to ${tool}.`;
}

function fromDetails(data) {
  if (data && typeof data === 'object' && !Array.isArray(data)) {
    const entries = Object.entries(data).filter(([, v]) => isPlain(v)).slice(0, 6);
    if (entries.length) return entries.map(([k, v]) => `${spaced(k)} ${v}`).join(', ');
  }
  const text = typeof data === 'string' ? data : JSON.stringify(data);
  return String(text ?? '').slice(0, 200);
}

// The files a folder scan left out for want of an amount, by name.
function leftOutText(names) {
  const shown = names.length > 6 ? [...names.slice(0, 5), `${names.length - 5} more`] : names;
  return names.length === 1
    ? `${names[0]} was left out: Quorvel found no amount of money in it.`
    : `${names.length} files were left out, as Quorvel found no amount of money in them: ${joinAnd(shown)}.`;
}

// {headline, lines, problems, usedExample, changed: [{appId, title}]}.
export function runSummary(run) {
  const lines = [];
  const problems = [];
  const changed = [];
  let rows = 0;
  let again = 0;
  let events = 0;
  let usedExample = false;
  for (const trace of list(run?.traces)) {
    const out = trace?.step_output && typeof trace.step_output === 'object' ? trace.step_output : {};
    const connector = trace?.connector_id;
    if (typeof out.error === 'string' && out.error) {
      problems.push(cleanRunnerError(out.error));
      continue;
    }
    // An example answer did nothing: its line says so, in place of what the
    // real service would have done.
    if (out.example_data === true) {
      usedExample = true;
      const remark = String(trace?.note || out.remark || '').trim();
      if (remark) lines.push(remark);
      continue;
    }
    const leftOut = connector === 'fs.scan_directory' && Array.isArray(out.left_out_files)
      ? out.left_out_files.filter((name) => typeof name === 'string' && name) : [];
    if (leftOut.length) problems.push(leftOutText(leftOut));
    if (connector === 'app.mutate_state' && out.mutated === true) {
      rows += 1;
      const tool = typeof out.tool === 'string' && out.tool ? out.tool : 'your tool';
      const appId = typeof out.app_id === 'string' ? out.app_id : '';
      if (appId && !changed.some((c) => c.appId === appId)) changed.push({ appId, title: tool });
      lines.push(addedRowSentence(out.appended_record, tool));
    } else if (connector === 'app.mutate_state' && out.already_added === true) {
      // A task added this row from the same file before.
      again += 1;
      lines.push(String(trace?.note || out.remark || 'This row was added before, so it was not added again.'));
    } else if (connector === 'calendar.schedule_event' && out.status === 'confirmed') {
      events += 1;
      lines.push(`Added “${String(out.title ?? '')}” to the calendar for ${String(out.slot ?? '')}.`);
    } else if (connector === 'audio.denoise_local' && typeof out.clean_file_path === 'string' && out.clean_file_path) {
      lines.push(`Cleaned the recording: ${out.clean_file_path.split(/[\\/]/).filter((p) => p).pop() ?? out.clean_file_path}.`);
    } else if (connector === 'mail.search_messages' && typeof out.subject === 'string' && out.subject) {
      lines.push(`Found an email from ${String(out.sender_name ?? '')}: “${out.subject}”.`);
    } else if (connector === 'core.conditional_branch' && out.condition_passed === false) {
      const m = /^Item \d+ of \d+: /.exec(String(trace?.note ?? ''));
      lines.push(`${m ? m[0] : ''}left out, because ${String(out.left ?? '')} is not ${spaced(out.operator ?? '')} ${String(out.right ?? '')}.`);
    } else if (typeof out.from === 'string' && out.data !== undefined && out.data !== null) {
      lines.push(`From ${out.from}: ${fromDetails(out.data)}.`);
    }
  }
  const final = run?.final_output && typeof run.final_output === 'object' ? run.final_output : {};
  const status = run?.blueprint?.status;
  const failedReason = status && typeof status === 'object' && typeof status.Failed?.reason === 'string' ? status.Failed.reason.trim() : '';
  const done = [];
  if (rows) done.push(`added ${rows} ${rows === 1 ? 'row' : 'rows'}`);
  if (events) done.push(`added ${events} ${events === 1 ? 'calendar event' : 'calendar events'}`);
  let headline;
  if (final.stopped === true) headline = done.length ? `Stopped after it ${done.join(' and ')}.` : 'Stopped before anything was added.';
  else if (done.length) headline = `Done: ${done.join(' and ')}.`;
  else if (typeof final.stopped_at_step === 'number') headline = 'Nothing was changed: the condition was not met.';
  else if (again) headline = 'Nothing new was added: those rows were added before.';
  else if (failedReason) headline = `Nothing was added. ${failedReason}`;
  else if (typeof final.items === 'number') headline = 'Nothing was added.';
  else if (usedExample) headline = 'Finished with example answers only: nothing was done.';
  else headline = 'Done.';
  if (usedExample && !headline.startsWith('Finished')) headline += ' Some steps gave example answers only.';
  // A loop that had nothing to go through, or a run stopped, says why.
  if ((final.items === 0 || final.stopped === true) && typeof final.reason === 'string' && final.reason.trim()) {
    lines.push(final.reason.trim());
  }
  const notDone = final.stopped === true && typeof final.not_done === 'number' ? final.not_done : 0;
  if (notDone > 0) lines.push(notDone === 1 ? '1 item was not done.' : `${notDone} items were not done.`);
  const notProcessed = typeof final.not_processed === 'number' ? final.not_processed : 0;
  if (notProcessed > 0) {
    problems.push(notProcessed === 1
      ? '1 more file was not looked at. A task handles 25 at a time.'
      : `${notProcessed} more files were not looked at. A task handles 25 at a time.`);
  }
  return { headline, lines, problems, usedExample, changed };
}

export function problemsHeading(n) {
  return n === 1 ? 'One thing was left out.' : `${n} things were left out.`;
}
