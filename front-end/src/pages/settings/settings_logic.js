// The Settings page's decisions that need no page: names of model files and
// their sizes, access levels, the connections made from the connectors, and
// the status texts of the page's actions.

const MODELS = {
  primary_llm: ['Planning and building', 'Builds tools from your words and works out the steps of a task.'],
  mmproj_vision: ['Photos of receipts', 'Lets the model read receipts and documents from a photo.'],
  whisper_audio: ['Speech to text', 'Turns a spoken note into text.'],
  writer_adapter: ["Quorvel's own adapter", 'Helps the model write the figures a tool works out by rules, such as a quote or the quantities to buy.'],
};

// {name, purpose} of a model entry.
export function modelText(entry) {
  const known = MODELS[entry?.key];
  if (known) return { name: known[0], purpose: known[1] };
  return { name: String(entry?.role ?? ''), purpose: '' };
}

// Whether this copy of Quorvel can download the entry's file: its catalogue
// gives the file's checked digest and an address. Any other is refused
// before anything is fetched.
export function canDownload(entry) {
  return /^[0-9a-f]{64}$/i.test(String(entry?.sha256 ?? '')) && String(entry?.download_url ?? '').trim() !== '';
}

function named(names) {
  if (names.length <= 1) return names.join('');
  return `${names.slice(0, -1).join(', ')} and ${names.at(-1)}`;
}

// The Model card's first words: what the files are for and, when some are
// missing, which of them this copy can download and which it cannot.
export function modelLead(models) {
  const entries = Array.isArray(models) ? models : [];
  const missing = entries.filter((m) => m && !m.exists_on_disk);
  let text = 'What Quorvel uses to build tools from your words, plan tasks, and read photos and voice notes.';
  const can = missing.filter(canDownload).map((m) => modelText(m).name);
  const cannot = missing.filter((m) => !canDownload(m)).map((m) => modelText(m).name);
  if (can.length) text += ` This copy of Quorvel can download ${named(can)}: press Download.`;
  if (cannot.length) {
    const one = cannot.length === 1;
    text += ` It cannot download ${named(cannot)}: it has no checked digest of ${one ? 'that file' : 'those files'}. `
      + `Put ${one ? 'it' : 'each'} where its line below says, and Quorvel uses ${one ? 'it' : 'them'}.`;
  }
  return text;
}

// What works now, in the entry's own line: without its file, what does the
// work instead or what cannot be done; with it, what is still missing.
// `setup` is the model set-up answer (which programs are here), or null
// when it could not be read; `settings` the engine settings.
export function modelNow(entry, setup = null, settings = null) {
  const here = Boolean(entry?.exists_on_disk);
  // What the answer does not say is not claimed.
  const known = (key) => typeof setup?.[key] === 'boolean';
  switch (entry?.key) {
    case 'primary_llm':
      if (here) return '';
      if (settings?.llama_reachable === true) return 'A model server of your own answers, so this file is not needed.';
      return `Without it, tools are built by rule and tasks cannot be planned.${setup?.document_reader_here === true ? ' Documents dropped on a tool are read all the same.' : ''}`;
    case 'mmproj_vision':
      if (here || !known('picture_program_here')) return '';
      return setup.picture_program_here
        ? 'Without it, photos are read by the picture reader on this computer, tesseract.'
        : 'Without it, and without the picture reader tesseract, photos cannot be read.';
    case 'whisper_audio': {
      const program = known('speech_program_here') && !setup.speech_program_here
        ? 'the speech program whisper-cli, which is not on this computer' : '';
      if (here) return program ? `Voice notes also need ${program}.` : '';
      return `Without it, voice notes cannot be turned into text.${program ? ` They need ${program}, too.` : ''}`;
    }
    case 'writer_adapter':
      return here ? '' : 'Without it, the model writes them on its own.';
    default:
      return '';
  }
}

// Where to put a file this copy cannot download, or null.
export function modelPlace(entry) {
  if (!entry || entry.exists_on_disk || canDownload(entry)) return null;
  const path = typeof entry.local_path === 'string' ? entry.local_path : '';
  return path ? `This copy cannot download it. Put the file at ${path} and Quorvel uses it.` : 'This copy cannot download it.';
}

// "2.7 GiB", "641 MiB", or '' for a size of 0 or less.
export function modelSize(bytes) {
  const n = Number(bytes);
  if (!Number.isFinite(n) || n <= 0) return '';
  const mib = n / 1048576;
  if (mib >= 1024) return `${(mib / 1024).toFixed(1)} GiB`;
  return `${Math.round(mib)} MiB`;
}

export const LEVEL_LABELS = { none: 'Not allowed', read: 'Reading only', change: 'Reading and changing' };

export function updateChoiceLabel(choice) {
  return { auto: 'Install updates automatically', tell: 'Tell me when there\'s an update', off: 'Don\'t check' }[choice] ?? String(choice ?? '');
}

// The level a connection is at now.
export function currentLevel(outside) {
  if (outside && typeof outside.allowed_level === 'string' && outside.allowed_level) return outside.allowed_level;
  return outside?.allowed === true ? 'read' : 'none';
}

// What a connection can do there: its scope entries, or one entry of its own.
export function scopeEntries(outside) {
  const scope = Array.isArray(outside?.scope) ? outside.scope.filter((s) => s && typeof s === 'object') : [];
  if (scope.length) return scope.map((s) => ({ does: String(s.does ?? ''), access: s.access === 'change' ? 'change' : 'read' }));
  return [{ does: String(outside?.does ?? ''), access: (outside?.access ?? 'read') === 'change' ? 'change' : 'read' }];
}

// The levels a connection's choice offers.
export function offeredLevels(outside) {
  const levels = ['none', 'read'];
  if (scopeEntries(outside).some((s) => s.access === 'change')) levels.push('change');
  return levels;
}

// The level sent for a choice.
export const chosenLevel = (value) => (value === 'change' || value === 'read' ? value : 'none');

// The connectors of the first grid (on this computer, not core ones) and the
// connections outside it, grouped by connection in order of first appearance.
export function splitConnectors(connectors) {
  const local = [];
  const connections = [];
  for (const c of Array.isArray(connectors) ? connectors : []) {
    const s = c?.summary;
    if (!s || typeof s !== 'object') continue;
    const id = String(s.connector_id ?? '');
    if (s.outside && typeof s.outside === 'object') {
      const key = String(s.outside.connection_id || id);
      let group = connections.find((g) => g.id === key);
      if (!group) {
        group = {
          id: key,
          name: String(s.outside.connection_name || '').trim() || String(s.display_name || id),
          outside: s.outside,
          connectors: [],
        };
        connections.push(group);
      }
      group.connectors.push(s);
    } else if (!id.startsWith('core.')) local.push(s);
  }
  return { local, connections };
}

// The error's text without everything up to its first ": ".
export function afterFirstColon(error) {
  const text = String(error?.message ?? error ?? '');
  const at = text.indexOf(': ');
  return at >= 0 ? text.slice(at + 2) : text;
}

export function shortcutsGoneText(n) {
  if (n === 0) return 'No tool had a shortcut.';
  if (n === 1) return 'One tool\'s shortcuts are gone.';
  return `${n} tools' shortcuts are gone.`;
}

export function pageSignInStatus(signIn) {
  if (!signIn?.have) return 'Not signed in';
  return signIn.kept ? 'Signed in, and kept on this computer' : 'Signed in, until Quorvel closes';
}

export function keyStatus(signIn) {
  if (!signIn?.have) return 'Not entered yet';
  return signIn.kept ? 'Entered, and kept on this computer' : 'Entered, until Quorvel closes';
}

// Only an http or https address is offered as a link to open.
export const isWebAddress = (text) => /^https?:\/\//i.test(String(text ?? ''));

// Why Quorvel's own model server does not run, when its last start said
// why (a model file that is incomplete, a server that was not ready in time
// and where its log is): the words before the server's own last lines.
export function ownServerProblem(settings) {
  if (settings?.force_fallback === true || settings?.llama_reachable === true) return '';
  const problem = String(settings?.llama_problem ?? '');
  const lines = problem.indexOf(' Its last lines:');
  return (lines >= 0 ? problem.slice(0, lines) : problem).trim();
}

// What became of the address of a server of one's own: whether a model
// server answered its health check there (the engine asks it every time the
// settings are read), and if none did, why not.
export function outsideServerText(settings) {
  const url = String(settings?.llama_server_url ?? '');
  if (settings?.force_fallback === true) {
    return `Quorvel keeps the address ${url}, but does not ask that server while it builds tools from templates (under Advanced).`;
  }
  if (settings?.llama_reachable === true) return `Quorvel uses the model server at ${url}: it answered its health check.`;
  const problem = String(settings?.llama_problem ?? '').trim() || `No model server answered at ${url}.`;
  return `${problem} Quorvel keeps the address and uses the server once it answers; until then, tools are built by rule.`;
}
