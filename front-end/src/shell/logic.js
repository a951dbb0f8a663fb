// The application shell's decisions that need no page: the platform marks,
// the palette's entries, the document title, and the figures of the model
// download sheet.

export const VIEWS = ['home', 'tasks', 'companion', 'settings', 'help'];

export const SIDEBAR_LABELS = { home: 'Tools', tasks: 'Tasks', companion: 'Phone capture', settings: 'Settings' };

// "macos", "linux" or "windows", from navigator.platform and the user agent.
export function detectPlatform(platform, userAgent) {
  const text = `${platform || ''} ${userAgent || ''}`;
  if (/Mac|iPhone|iPad/.test(text)) return 'macos';
  if (/Linux|X11/.test(text)) return 'linux';
  return 'windows';
}

export function paletteKeysText(platform) {
  return platform === 'macos' ? '⌘K' : 'Ctrl+K';
}

// What the title bar shows for a view.
export function contextForView(view) {
  if (view === 'help') return 'Help';
  return SIDEBAR_LABELS[view] || 'Tools';
}

export function documentTitle(context) {
  const text = String(context ?? '');
  return text === '' || text === 'Tools' ? 'Quorvel' : `${text} · Quorvel`;
}

const FIXED_ENTRIES = [
  { label: 'New tool', hint: 'Make one', run: { kind: 'new-tool' } },
  { label: 'Run a task', hint: 'Page', run: { kind: 'view', view: 'tasks' } },
  { label: 'Tools', hint: 'Page', run: { kind: 'view', view: 'home', closeTool: true } },
  { label: 'Phone capture', hint: 'Page', run: { kind: 'view', view: 'companion' } },
  { label: 'Settings', hint: 'Page', run: { kind: 'view', view: 'settings' } },
  { label: 'Help', hint: 'Page', run: { kind: 'view', view: 'help' } },
];

// The palette's entries for a typed text over the list of tools: the fixed
// entries whose label matches, every tool whose title or description
// matches, then (only for a text that matched nothing) one entry to make a
// new tool with that title.
export function paletteEntries(typed, tools) {
  const text = String(typed ?? '').trim().toLowerCase();
  const matches = (value) => String(value ?? '').toLowerCase().includes(text);
  const out = FIXED_ENTRIES.filter((entry) => matches(entry.label)).map((entry) => ({ ...entry }));
  for (const tool of Array.isArray(tools) ? tools : []) {
    if (!tool || typeof tool !== 'object') continue;
    if (matches(tool.title) || matches(tool.description)) {
      out.push({ label: String(tool.title ?? ''), hint: 'Tool', run: { kind: 'open-tool', appId: tool.app_id } });
    }
  }
  if (text !== '' && out.length === 0) {
    const title = String(typed).trim();
    out.push({ label: `New tool called “${title}”`, hint: 'Make one', run: { kind: 'new-tool', title } });
  }
  return out;
}

// The selection after Up (-1) or Down (+1), wrapping at both ends.
export function moveSelection(index, step, count) {
  if (count <= 0) return -1;
  return (((index + step) % count) + count) % count;
}

// ---- the model download sheet

const MIB = 1048576;

// Whole MB below 1024 MB, else GB with one decimal.
export function formatSize(bytes) {
  const mb = Math.round((Number(bytes) || 0) / MIB);
  if (mb < 1024) return `${mb} MB`;
  return `${((Number(bytes) || 0) / (MIB * 1024)).toFixed(1)} GB`;
}

const isHere = (file) => Boolean(file && file.here);

export function sheetFigures(setup) {
  const files = Array.isArray(setup?.files) ? setup.files : [];
  const missing = files.filter((f) => f && (f.needed || f.wanted) && !isHere(f));
  const total = missing.reduce((sum, f) => sum + (Number(f.bytes) || 0), 0);
  const sourceFiles = missing.length ? missing : files.filter((f) => f && f.needed);
  const sources = [...new Set(sourceFiles.map((f) => String(f.from ?? '')).filter((s) => s))].join(' and ');
  const downloaded = missing.reduce((sum, f) => sum + (Number(f.progress?.downloaded_bytes) || 0), 0);
  const checking = missing.some((f) => f.progress?.status === 'checking');
  return {
    missing,
    total,
    sources,
    downloaded,
    checking,
    wantedMissing: missing.some((f) => f.wanted),
    share: total > 0 ? Math.min(100, Math.round((downloaded / total) * 100)) : 0,
  };
}

// The files to fetch in the background when the sheet does not apply.
export function backgroundDownloads(setup) {
  if (!setup || setup.applies || !setup.fetches) return [];
  const files = Array.isArray(setup.files) ? setup.files : [];
  return files.filter((f) => f && f.wanted && !isHere(f)).map((f) => f.key);
}

// A failure's text without a leading "<Word> error: " or "<Word> <word> error: ".
export function stripErrorPrefix(text) {
  return String(text ?? '').replace(/^[A-Z][A-Za-z]*( [a-z]+)? error: /, '');
}

// Why a model file was not downloaded, in the program's own words, and
// what the person can do instead: put a file they have in the models
// folder, or have Quorvel use a model server they run. `where` says where
// the server's address is given ("below" on the Settings card); `path` is
// the one file's place, `folder` the models folder when several are meant.
// Without a reason of the program's, `fallback` says it: the set-up sheet's
// words, or the Settings card's own.
export const NO_DOWNLOAD_TEXT = "The download didn't finish. Check the internet connection, then press Download again.";
export const SETTINGS_NO_DOWNLOAD_TEXT = "The download didn't finish. Check your internet connection, then press Download again.";
export function modelDownloadFailure(err, { path = '', folder = '', where = 'in Settings, under Model', fallback = NO_DOWNLOAD_TEXT } = {}) {
  const reason = stripErrorPrefix(err?.message ?? (typeof err === 'string' ? err : '')).trim() || fallback;
  const place = path ? `Put it at ${path}` : `Put it in the models folder${folder ? `, ${folder},` : ''}`;
  return `${reason} Have the file already? ${place} and Quorvel uses it. Run a model server of your own? Give its address ${where}.`;
}
