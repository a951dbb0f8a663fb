// The editor's dock in Draft: the "Selected part" tab (the inspector of a
// part, a sketch box or a group) and the "Look" tab.

import { append, h } from '../../core/dom.js';
import { findKind as kindOf, renderLookTab, rowTestWording } from './parts_bridge.js';
import { partsOf } from './layout.js';
import {
  applyOptionValue, changedBanner, columnsFor, currentValue, keptKey, readOptionValue, shownOptions,
} from './part_settings.js';
import { applyQuickAnswer, quickAnswers } from './suggest.js';
import { partScope, regionScope } from './build.js';
import { sameJson } from './merge.js';
import { CATEGORY_NAMES, EVERYDAY_KINDS } from './editor_common.js';

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const propsOf = (part) => (isObject(part?.props) ? part.props : {});

const BINDING_SUGGESTIONS = [
  ['expenses', 'Costs and receipts'], ['activities', 'Trip stops and activities'], ['subtitle', 'The line under the heading'],
  ['budget_total', 'The budget'], ['total_spent', 'The total spent'], ['gst_total', 'The GST total'],
];
const GROUP_CHIPS = [
  'Add dropped files to this group\'s total',
  'Filter and sort all parts in this group together',
  'Highlight rows over $1,000 across this group',
];

export function drawDock(ed, dock) {
  const tab = (id, label) => h('button', {
    class: `dock-tab${ed.dockTab === id ? ' active' : ''}`, text: label, attrs: { role: 'tab', 'aria-selected': ed.dockTab === id ? 'true' : 'false' },
    on: { click: () => { ed.dockTab = id; ed.render(); } },
  });
  const content = h('div', { class: 'dock-content' });
  dock.replaceChildren(h('div', { class: 'dock-tabs', attrs: { role: 'tablist' } }, tab('inspector', 'Selected part'), tab('theme', 'Look')), content);
  if (ed.dockTab === 'theme') {
    renderLookTab(content, {
      blueprint: ed.blueprint,
      libraryThemes: ed.libraryThemes,
      client: ed.client,
      setTheme: (theme, withUndo) => ed.changeBlueprint((bp) => ({ ...bp, theme }), { undo: Boolean(withUndo) }),
      banner: (text) => ed.setBanner(text),
    });
    return;
  }
  const region = ed.regionId ? (ed.blueprint.regions || []).find((r) => r.id === ed.regionId) : null;
  if (region) return groupInspector(ed, content, region);
  const selected = partsOf(ed.blueprint).filter((p) => ed.selection.has(p.id));
  if (!selected.length) {
    append(content,
      h('p', { text: 'Select a control on the page to name it and say what it should show.' }),
      h('p', { class: 'muted', text: 'Add controls from the row above the page. Delete removes the selected control, Ctrl+D copies it and Ctrl+Z undoes the last change.' }));
    return undefined;
  }
  if (selected.length > 1) {
    append(content, h('p', { text: `${selected.length} parts selected.` }));
    return undefined;
  }
  const part = selected[0];
  if (part.widget_type === 'sketch.box') {
    append(content,
      h('p', { text: 'This box is not built yet. Write in it what should go there, draw any others you need, then press Build tool.' }),
      h('button', { class: 'btn', text: 'Remove box', on: { click: () => ed.removeSelection(false) } }));
    return undefined;
  }
  return partInspector(ed, content, part);
}

function replacePart(ed, part, next, options = {}) {
  ed.changeBlueprint((bp) => ({ ...bp, widgets: partsOf(bp).map((p) => (p.id === part.id ? next(p) : p)) }), options);
}

function labelled(label, control, help) {
  return h('label', { class: 'inspector-field' }, h('span', { class: 'inspector-label', text: label }), control,
    help ? h('span', { class: 'inspector-help', text: help }) : null);
}

function partInspector(ed, content, part) {
  const kind = kindOf(part.widget_type);
  const props = propsOf(part);
  const name = h('input', { class: 'field inspector-name', value: String(part.title ?? ''), attrs: { 'aria-label': 'Name' } });
  name.addEventListener('change', () => {
    const title = name.value.trim();
    if (!title || title === part.title) return;
    replacePart(ed, part, (p) => ({ ...p, title, title_locked: true }));
  });
  const keep = h('input', { type: 'checkbox', checked: Boolean(part.title_locked) });
  keep.addEventListener('change', () => replacePart(ed, part, (p) => ({ ...p, title_locked: keep.checked })));
  const lock = h('input', { type: 'checkbox', checked: props.locked === true });
  lock.addEventListener('change', () => {
    const on = lock.checked;
    replacePart(ed, part, (p) => {
      const nextProps = { ...propsOf(p) };
      if (on) nextProps.locked = true;
      else delete nextProps.locked;
      return { ...p, props: nextProps };
    });
    ed.setBanner(`"${part.title}" ${on ? 'is locked. Changes you ask for will leave it as it is.' : 'is unlocked.'}`);
  });
  const note = h('textarea', {
    class: 'field inspector-note', rows: 3, value: String(part.note ?? ''),
    placeholder: 'For example: the total of all invoice amounts', attrs: { 'aria-label': 'What should this show or work out?' },
  });
  note.addEventListener('change', () => {
    const value = note.value.trim() === '' ? null : note.value;
    if (value === (part.note ?? null)) return;
    replacePart(ed, part, (p) => ({ ...p, note: value }));
  });

  append(content,
    h('div', { class: 'inspector-kind muted', text: kind.label }),
    labelled('Name', name),
    h('label', { class: 'inspector-check' }, keep, 'Keep this name when the tool is rebuilt'),
    h('label', { class: 'inspector-check' }, lock, 'Lock this part: leave it as it is when I ask for changes'),
    settingsSection(ed, part),
    labelled('What should this show or work out?', note));

  if (part.widget_type === 'viz.metric') append(content, quickAnswerChips(ed, part));
  append(content, h('button', {
    class: 'btn', text: 'Update this part', title: 'Apply this note to this part now. Build tool does the same for every part at once.',
    disabled: ed.building,
    on: { click: () => updateThisPart(ed, part, name.value, note.value) },
  }));

  const more = h('details', { class: 'inspector-more', open: ed.moreOptionsOpen },
    h('summary', { text: 'More options' }),
    changeToField(ed, part, kind),
    widthField(ed, part),
    bindingField(ed, part),
    formulaField(ed, part));
  more.addEventListener('toggle', () => { ed.moreOptionsOpen = more.open; });
  append(content, more, h('button', { class: 'btn danger', text: 'Remove from page', on: { click: () => ed.removeSelection(false) } }));
  return undefined;
}

// Whether two blueprints differ only in what the person says of one part:
// its note and its name.
export function onlyWordsOfPartDiffer(before, after, id) {
  const said = (bp) => ({
    ...bp,
    widgets: partsOf(bp).map((p) => (p.id === id ? { ...p, note: null, title: null, title_locked: null } : p)),
  });
  return sameJson(said(before), said(after));
}

function updateThisPart(ed, part, typedName, typedNote) {
  const title = typedName.trim();
  const note = typedNote.trim() === '' ? null : typedNote;
  // The words typed for the part and the change they ask for are one step,
  // which Undo takes back whole. The words may have been kept a moment ago,
  // as their box lost the focus to this button: that step is the one.
  const top = ed.undo.top;
  const wordsStep = Boolean(top) && !sameJson(top.blueprint, ed.blueprint)
    && onlyWordsOfPartDiffer(top.blueprint, ed.blueprint, part.id);
  const changed = (title && title !== part.title) || note !== (part.note ?? null);
  if (changed) {
    replacePart(ed, part, (p) => ({
      ...p,
      ...(title && title !== p.title ? { title, title_locked: true } : {}),
      note,
    }), { undo: !wordsStep });
  } else {
    ed.saveBlueprint();
  }
  if (!note) return;
  ed.build(partScope(part.id), note, { undoStep: !(changed || wordsStep) });
}

function changeToField(ed, part, kind) {
  const select = h('select', { class: 'field', attrs: { 'aria-label': 'Change to' } });
  for (const [category, shown] of CATEGORY_NAMES) {
    const group = h('optgroup', { label: shown });
    const kinds = [...EVERYDAY_KINDS].map((t) => kindOf(t)).filter((k) => k.category === category);
    if (kind.category === category && !EVERYDAY_KINDS.has(part.widget_type)) kinds.push(kind);
    for (const k of kinds) group.append(h('option', { value: k.type, text: k.label, selected: k.type === part.widget_type }));
    if (kinds.length) select.append(group);
  }
  if (![...select.options].some((o) => o.value === part.widget_type)) {
    select.prepend(h('option', { value: part.widget_type, text: kind.label, selected: true }));
  }
  select.addEventListener('change', () => {
    const type = select.value;
    if (type === part.widget_type) return;
    replacePart(ed, part, (p) => ({ ...p, widget_type: type }));
    ed.setBanner(`Changed "${part.title}" to ${kindOf(type).label.toLowerCase()}.`);
  });
  return labelled('Change to', select);
}

function widthField(ed, part) {
  const input = h('input', { class: 'field', type: 'number', min: 1, max: 12, value: String(part.grid?.col_span ?? 6) });
  input.addEventListener('change', () => {
    let span = Math.trunc(Number(input.value));
    if (!Number.isFinite(span) || span < 1 || span > 12) span = 6;
    ed.changeBlueprint((bp) => ({ ...bp, widgets: partsOf(bp).map((p) => (p.id === part.id ? { ...p, grid: { ...p.grid, col_span: span } } : p)) }), { pack: true });
  });
  return labelled('Width, from 1 to 12', input);
}

function bindingField(ed, part) {
  const listId = `qv-bind-${part.id}`;
  const input = h('input', { class: 'field', value: String(part.binding_key ?? ''), attrs: { list: listId, 'aria-label': 'Uses data from' } });
  const options = h('datalist', { id: listId }, BINDING_SUGGESTIONS.map(([value, label]) => h('option', { value, label })));
  input.addEventListener('change', () => {
    const key = input.value.trim();
    if (!key || key === part.binding_key) return;
    replacePart(ed, part, (p) => ({ ...p, binding_key: key }));
  });
  return labelled('Uses data from', h('span', {}, input, options));
}

function formulaField(ed, part) {
  const input = h('input', { class: 'field', value: String(part.formula ?? ''), placeholder: 'SUM(expenses.amount)', attrs: { 'aria-label': 'Formula' } });
  input.addEventListener('change', () => {
    const formula = input.value.trim() === '' ? null : input.value.trim();
    if (formula === (part.formula ?? null)) return;
    replacePart(ed, part, (p) => ({ ...p, formula }));
  });
  return labelled('Formula', input);
}

function quickAnswerChips(ed, part) {
  const answers = quickAnswers(part, partsOf(ed.blueprint), ed.data);
  const box = h('div', { class: 'quick-answers' }, h('span', { class: 'inspector-label', text: 'Quick answers' }));
  if (!answers) return box;
  const where = propsOf(part).where;
  if (isObject(where)) {
    box.append(h('div', { class: 'quick-where' },
      h('span', { class: 'inspector-label', text: 'Which rows' }),
      h('span', { text: rowTestWording(where) }),
      h('button', {
        class: 'btn small', text: 'Use all rows',
        on: {
          click: () => {
            replacePart(ed, part, (p) => {
              const nextProps = { ...propsOf(p) };
              delete nextProps.where;
              return { ...p, props: nextProps };
            });
            ed.setBanner(`"${part.title}" now takes every row.`);
          },
        },
      })));
  }
  box.append(h('div', { class: 'chips' }, answers.chips.map((chip) => h('button', {
    class: 'chip', text: chip.label, title: chip.note,
    on: {
      click: () => {
        replacePart(ed, part, (p) => applyQuickAnswer(p, chip).part);
        ed.setBanner(applyQuickAnswer(part, chip).banner);
      },
    },
  }))));
  return box;
}

// ---- part settings

function settingsSection(ed, part) {
  const options = shownOptions(part, ed.partOptions?.[part.widget_type]);
  if (!options.length) return null;
  const problem = h('p', { class: 'inspector-problem', attrs: { role: 'alert' } });
  const section = h('fieldset', { class: 'inspector-settings' }, h('legend', { text: 'Settings' }));
  const parts = partsOf(ed.blueprint);
  for (const option of options) {
    const value = currentValue(part, option);
    let control;
    let read;
    const takes = option.takes;
    if (takes === 'yes_no') {
      control = h('input', { type: 'checkbox', checked: value === true });
      read = () => control.checked;
    } else if (takes === 'choice' || takes === 'column') {
      const choices = takes === 'choice'
        ? (Array.isArray(option.choices) ? option.choices : []).map((c) => [String(c), String(c)])
        : columnsFor(option, part, parts).map((c) => [c.name, c.name.replace(/_/g, ' ')]);
      control = h('select', { class: 'field' },
        value === undefined || takes === 'column' ? h('option', { value: '', text: 'Not set', selected: value === undefined }) : null,
        choices.map(([v, t]) => h('option', { value: v, text: t, selected: String(value ?? '') === v })));
      read = () => control.value;
    } else if (takes === 'number') {
      control = h('input', { class: 'field', type: 'text', inputMode: 'decimal', value: value === undefined ? '' : String(value) });
      read = () => control.value;
    } else if (takes === 'date' || takes === 'time') {
      control = h('input', { class: 'field', type: takes, value: value === undefined ? '' : String(value) });
      read = () => control.value;
    } else {
      const shown = takes === 'words' && Array.isArray(value) ? value.join(', ') : (value === undefined ? '' : String(value));
      control = h('input', { class: 'field', type: 'text', value: shown, placeholder: takes === 'words' ? 'With commas between' : '' });
      read = () => control.value;
    }
    control.addEventListener('change', () => {
      const got = readOptionValue(option, read(), { part, parts });
      if (got.error) {
        problem.textContent = got.error;
        return;
      }
      const applied = applyOptionValue(part, option, got.value);
      if (applied.error) {
        problem.textContent = applied.error;
        return;
      }
      problem.textContent = '';
      ed.changeBlueprint((bp) => ({ ...bp, widgets: partsOf(bp).map((p) => (p.id === part.id ? applied.part : p)) }));
      ed.setBanner(changedBanner(part, option));
      const key = keptKey(option, part);
      if (key && key in ed.data && !Array.isArray(ed.data[key])) {
        const { [key]: _dropped, ...rest } = ed.data;
        ed.data = rest;
        ed.saveData();
        ed.redrawParts();
      }
    });
    const unit = option.unit ? h('span', { class: 'muted', text: String(option.unit) }) : null;
    section.append(takes === 'yes_no'
      ? h('label', { class: 'inspector-check', title: String(option.says ?? '') }, control, String(option.name ?? ''))
      : labelled(String(option.name ?? ''), h('span', { class: 'inspector-control' }, control, unit), option.says ? String(option.says) : null));
  }
  section.append(problem);
  return section;
}

// ---- a group

function groupInspector(ed, content, region) {
  const name = h('input', { class: 'field', value: String(region.title ?? ''), attrs: { 'aria-label': 'Group name' } });
  const note = h('textarea', {
    class: 'field', rows: 3, value: String(region.note ?? ''),
    placeholder: 'For example: when a file is dropped, add its total to the summary', attrs: { 'aria-label': 'What should these do together?' },
  });
  const change = (fn) => ed.changeBlueprint((bp) => ({ ...bp, regions: (bp.regions || []).map((r) => (r.id === region.id ? fn(r) : r)) }));
  name.addEventListener('change', () => {
    const title = name.value.trim();
    if (title && title !== region.title) change((r) => ({ ...r, title }));
  });
  note.addEventListener('change', () => {
    if (note.value !== region.note) change((r) => ({ ...r, note: note.value }));
  });
  append(content,
    labelled('Group name', name),
    labelled('What should these do together?', note),
    h('div', { class: 'chips' }, GROUP_CHIPS.map((sentence) => h('button', {
      class: 'chip', text: sentence,
      on: {
        click: () => {
          const text = note.value.trim();
          note.value = text ? `${text.replace(/\.$/, '')}. ${sentence}` : sentence;
          change((r) => ({ ...r, note: note.value }));
        },
      },
    }))),
    h('button', {
      class: 'btn', text: 'Update group', disabled: ed.building,
      on: {
        click: () => {
          const title = name.value.trim();
          if ((title && title !== region.title) || note.value !== region.note) {
            change((r) => ({ ...r, ...(title ? { title } : {}), note: note.value }));
          }
          ed.build(regionScope(region.id), note.value);
        },
      },
    }),
    h('button', {
      class: 'btn', text: 'Ungroup',
      on: {
        click: () => {
          ed.regionId = null;
          ed.changeBlueprint((bp) => ({ ...bp, regions: (bp.regions || []).filter((r) => r.id !== region.id) }));
        },
      },
    }));
}
