// The in-page check of library files: layout, the rules of parts, groups,
// templates, settings, looks and connections, the scan of a part's own page,
// what a file says against what it holds, and the verdicts.

import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  bringsSummary, changingPathWord, checkLibraryFile, cleanHeader, saysLines, scanPage, utf8Size, verdictLine,
} from '../src/pages/settings/library_check.js';
import { DRAWABLE_KINDS, SHIPPED_IDS } from '../src/pages/settings/shipped_ids.js';

const check = (file, extra) => checkLibraryFile(typeof file === 'string' ? file : JSON.stringify(file), {}, extra);
const part = (over = {}) => ({ id: 'data.grid', level: 'control', name: 'Costs table', about: 'rows of costs', ...over });
const leftOutOf = (file, extra) => check(file, extra).left_out;

const GOOD_PACK = {
  id: 'harbour.tides', name: 'Tide tables', version: '1.0.0', by: 'Ann Lee', about: 'Tide times for the harbour.', licence: 'MIT',
  says: { reaches: ['api.tides.example'], changes_outside: false, sign_in: 'none', brings_pages: false, pages_change_rows: false, replaces: [] },
};
const TIDES = {
  id: 'harbour.tides', name: 'Tides', about: 'Tide times', host: 'https://api.tides.example',
  actions: [{ id: 'today', name: 'Today\'s tides', does: 'Reads today\'s tide times.', path: '/v1/today' }],
};

test('the shipped ids are the built-in library\'s own', () => {
  const ids = ['parts', 'modules', 'templates'].flatMap((f) => JSON.parse(readFileSync(
    new URL(`../../parts-library/src/data/${f}.json`, import.meta.url), 'utf8')).parts.map((p) => p.id));
  assert.deepEqual([...SHIPPED_IDS].sort(), [...ids].sort());
  assert.equal(SHIPPED_IDS.length, 277);
  assert.equal(DRAWABLE_KINDS.length, 97);
  assert.ok(DRAWABLE_KINDS.every((k) => !k.startsWith('module.') && !k.startsWith('template.')));
});

test('sizes count UTF-8 bytes', () => {
  assert.deepEqual(['a', 'é', '€', '😀', '\ud800'].map(utf8Size), [1, 2, 3, 4, 3]);
});

test('files that cannot be read as library files', () => {
  const cases = [
    ['x'.repeat(2000001), 'The file is larger than 2 MB.'],
    ['{"parts": [', 'The file is not laid out as a library file: it does not read as JSON.'],
    ['[]', 'The file is not laid out as a library file.'],
    ['null', 'The file is not laid out as a library file.'],
    ['"a file"', 'The file is not laid out as a library file.'],
  ];
  const structure = 'The file is not laid out as a library file: every part needs an id, a level, a name and a line saying what it is, and every piece its kind.';
  for (const bad of [{ parts: {} }, { parts: [{ id: 'x' }] }, { parts: [part({ options: [{ prop: 'a' }] })] },
    { parts: [part({ level: 'module', parts: [{ shows: 'total' }] })] },
    { parts: [part({ level: 'template', pages: [{ title: 'A', parts: [{}] }] })] }, { parts: [null] }]) {
    cases.push([JSON.stringify(bad), structure]);
  }
  for (const [text, why] of cases) {
    const r = checkLibraryFile(text);
    assert.equal(r.readable, false, why);
    assert.deepEqual(r.left_out, [why]);
    assert.equal(r.verdict, 'cannot be used');
  }
  // Exactly 2,000,000 bytes is read (and then fails as JSON).
  assert.deepEqual(checkLibraryFile(`"${'x'.repeat(1999998)}"`).left_out, ['The file is not laid out as a library file.']);
});

test('the rules of parts, settings, groups and templates', () => {
  const option = (over = {}) => ({ prop: 'size', name: 'Size', says: 'How big it is', takes: 'number', ...over });
  const page = (over = {}) => ({ title: 'Costs', show_as: 'tab', parts: [{ kind: 'data.grid', title: 'Spent', of: 'amount' }],
    columns: [{ name: 'item', holds: 'text' }, { name: 'amount', holds: 'money' }], ...over });
  const cases = [
    [part({ about: '  ' }), 'it needs an id, a name and a line saying what it is'],
    [part({ options: Array.from({ length: 17 }, (_, i) => option({ prop: `p${i}` })) }), 'a part has at most sixteen settings'],
    [part({ level: 'module', options: [option()], parts: [{ kind: 'data.grid' }] }), 'only a control or a visual has settings'],
    [part({ options: [option({ prop: 'A.b' })] }), 'the setting "A.b" is kept under a plain name, with at most one dot'],
    [part({ options: [option({ prop: 'a.b.c' })] }), 'the setting "a.b.c" is kept under a plain name, with at most one dot'],
    [part({ options: [option({ says: '' })] }), 'the setting "size" needs a short name and one line saying what it does'],
    [part({ options: [option({ takes: 'choice', choices: ['one'] })] }), 'the setting "size" lists between two and twelve choices'],
    [part({ options: [option({ takes: 'colour' })] }),
      'the setting "size" takes a number, yes_no, a choice, a column, text, words, a date or a time, not "colour"'],
    [part({ options: [option({ ask: Array(13).fill('how big') })] }), 'the setting "size" lists at most twelve short ways of asking for it'],
    [part({ id: 'data.nope' }), 'it needs a control this version cannot draw'],
    [part({ id: 'module.x', level: 'module', parts: [] }), 'a group needs between one and eight pieces'],
    [part({ id: 'module.x', level: 'module', parts: Array(9).fill({ kind: 'data.grid' }) }), 'a group needs between one and eight pieces'],
    [part({ id: 'module.x', level: 'module', parts: [{ kind: 'data.nope' }] }), 'it needs a control this version cannot draw (data.nope)'],
    [part({ id: 'module.x', level: 'module', parts: [{ kind: 'viz.metric', shows: 'median' }] }), '"median" is not something a figure can show'],
    [part({ id: 'template.x', level: 'template', pages: [] }), 'a template needs between one and six pages'],
    [part({ id: 'template.x', level: 'template', pages: [page({ title: ' ' })] }), 'every page of a template needs a name'],
    [part({ id: 'template.x', level: 'template', pages: [page({ show_as: 'window' })] }), 'a page opens as a tab, a popup or a panel, not "window"'],
    [part({ id: 'template.x', level: 'template', pages: [page({ columns: [{ name: 'item', holds: 'text' }] })] }),
      'page "Costs": a table has between two and eight columns'],
    [part({ id: 'template.x', level: 'template', pages: [page({ columns: [{ name: 'item', holds: 'text' }, { name: 'c', holds: 'colour' }] })] }),
      'page "Costs": a column needs a name and holds text, number, money, date, tick, photo or worked out'],
    [part({ id: 'template.x', level: 'template', pages: [page({ parts: [{ kind: 'data.grid' }], columns: [{ name: 'item', holds: 'text' }, { name: 'Total', holds: 'worked out' }] })] }),
      'page "Costs": the worked-out column "Total" needs a number column or a date to be worked out from'],
    [part({ id: 'template.x', level: 'template', pages: [page({ columns: [{ name: 'item', holds: 'text' }, { name: 'cost', holds: 'money' }] })] }),
      'page "Costs": "Spent" reads the column "amount", which the page does not have'],
    [part({ level: 'widget' }), '"widget" is not a level (control, visual, module or template)'],
  ];
  for (const [p, reason] of cases) assert.deepEqual(leftOutOf({ parts: [p] }), [`"${p.id}" was left out; ${reason}`], reason);
  // What passes is brought.
  const passing = [part(), part({ id: 'template.x', level: 'template', pages: [page()] }),
    part({ id: 'module.y', level: 'module', parts: [{ kind: 'viz.metric', shows: 'total' }] }), part({ options: [option({ takes: 'choice', choices: ['S', 'M'] })] })];
  for (const p of passing) assert.deepEqual(check({ parts: [p] }).brings.parts.map((b) => b.id), [p.id]);
});

test('parts that bring a page of their own', () => {
  const ext = (over = {}) => part({ id: 'ext.tide_chart', level: 'visual', name: 'Tide chart', frame: 'tide.html', ...over });
  const html = '<div id=c></div><script>parent.postMessage({type:"quorvel:ready"},"*");parent.postMessage({type:"quorvel:add-row"},"*")</script>';
  const cases = [
    [ext({ level: 'module' }), 'only a control or a visual can bring a page'],
    [ext({ id: 'ext.Tide' }), 'a part that brings its own page needs an id starting "ext." in lower case'],
    [ext({ id: 'tide_chart' }), 'a part that brings its own page needs an id starting "ext." in lower case'],
    [ext({ frame: 'pages/tide.html' }), 'its page must be an .html file in the same folder'],
    [ext({ frame: 'tide.js' }), 'its page must be an .html file in the same folder'],
    [ext({ frame: 'gone.html' }), 'its page was not found'],
    [ext({ frame: 'big.html' }), 'its page is larger than 300 KB'],
    [ext({ frame: 'blank.html' }), 'its page is empty'],
    [ext({ options: [{ prop: 'colour', name: 'Colour', says: 'The line colour', takes: 'text' }] }),
      'the setting "colour" of a part with its own page is kept under "settings."'],
  ];
  const pages = { 'tide.html': html, 'big.html': 'x'.repeat(307201), 'blank.html': ' \n' };
  for (const [p, reason] of cases) assert.deepEqual(leftOutOf({ parts: [p], pages }), [`"${p.id}" was left out; ${reason}`], reason);

  // Present (here as an extra page given with the file) and drawable: brought and scanned; a later
  // group may use the new kind.
  const r = check({ parts: [ext({ options: [{ prop: 'settings.colour', name: 'Colour', says: 'The line colour', takes: 'text' }] }),
    part({ id: 'module.tides', level: 'module', parts: [{ kind: 'ext.tide_chart' }] })] }, { 'tide.html': html });
  assert.deepEqual(r.left_out, []);
  assert.deepEqual(r.brings.parts.map((p) => [p.id, p.page]), [['ext.tide_chart', 'tide.html'], ['module.tides', null]]);
  assert.equal(r.found.brings_pages, true);
  assert.equal(r.found.pages_change_rows, true);
  assert.deepEqual(r.facts, ['Tide chart brings a page of its own, which runs its script inside a frame with no network. It is shown the tool\'s rows and can add rows.']);
  // The file's own pages win over extra pages of the same name.
  assert.deepEqual(leftOutOf({ parts: [ext()], pages: { 'tide.html': '' } }, { 'tide.html': html }), ['"ext.tide_chart" was left out; its page is empty']);
});

test('scanning a part\'s page', () => {
  const quiet = scanPage('<p>Hello</p><script>parent.postMessage({type: "quorvel:ready"}, "*"); parent.postMessage({type: "quorvel:keep"})</script>');
  assert.deepEqual(quiet, { asks: ['ready', 'keep'], changesRows: false, hosts: [], unclear: [] });
  // "quorvel:say-hello" is not "say"; "quorvel:add-rows" is not add-row.
  assert.deepEqual(scanPage('"quorvel:say-hello" "quorvel:add-rows" "quorvel:heights"').asks, []);
  const findings = [
    ['eval(code)', 'it builds script from text as it runs (eval or Function)'],
    ['new Function("a", "return a")', 'it builds script from text as it runs (eval or Function)'],
    ['atob("aGk=")', 'it decodes hidden text as it runs'],
    ['String.fromCharCode(104)', 'it decodes hidden text as it runs'],
    ['post("quorvel:" + kind)', 'it puts together the name of what it asks the tool for as it runs, so what it asks cannot be read off the page'],
    ['post(`quorvel:${kind}`)', 'it puts together the name of what it asks the tool for as it runs, so what it asks cannot be read off the page'],
    ['fetch("/x")', 'it tries to use the network, which Quorvel does not give a page'],
    ['new WebSocket(u)', 'it tries to use the network, which Quorvel does not give a page'],
    ['<script src="lib.js"></script>', 'it tries to load something from outside itself, which Quorvel does not give a page'],
    ['<iframe></iframe>', 'it tries to load something from outside itself, which Quorvel does not give a page'],
    ['window.open(u)', 'it tries to open or go to another page'],
    ['top.location = u', 'it tries to open or go to another page'],
    ['<meta http-equiv="refresh" content="0">', 'it tries to open or go to another page'],
    ['localStorage.setItem("a", 1)', 'it tries to keep things in the browser\'s own storage, not with the tool'],
  ];
  for (const [text, finding] of findings) assert.deepEqual(scanPage(text).unclear, [finding], text);
  // Each finding once, in the fixed order; hosts sorted, lower-cased, without the SVG namespace.
  const busy = scanPage('fetch(a); eval(b); fetch(c) <svg xmlns="http://www.w3.org/2000/svg"> https://B.example:8443/x wss://a.example/s');
  assert.deepEqual(busy.unclear, ['it builds script from text as it runs (eval or Function)', 'it tries to use the network, which Quorvel does not give a page']);
  assert.deepEqual(busy.hosts, ['a.example', 'b.example:8443']);

  // A page that calls fetch must be seen by a person.
  const r = check({ parts: [part({ id: 'ext.feed', level: 'visual', name: 'Feed', frame: 'feed.html' })], pages: { 'feed.html': '<script>fetch("https://api.example")</script>' } });
  assert.equal(r.must_be_seen, true);
  assert.deepEqual(r.to_look_at, [
    'The page of Feed: it tries to use the network, which Quorvel does not give a page.',
    'The page of Feed names api.example. A page is given no network, so nothing is fetched from there.',
  ]);
  assert.equal(r.verdict, 'says nothing about itself');
});

test('the rules of looks', () => {
  const look = (over = {}) => ({ id: 'harbour', name: 'Harbour', canvas_bg: '#FFF', card_bg: '#ffffff', text_color: '#1F2937', muted_color: '#1F2937AA',
    accent_color: '#0a7', border_color: '#0a7f', font_family: 'Figtree, system-ui, sans-serif', border_radius: '8px', ...over });
  const cases = [
    [look({ name: '' }), 'a theme needs an id and a short name'],
    [look({ name: 'x'.repeat(61) }), 'a theme needs an id and a short name'],
    [look({ id: 'har bour' }), 'theme "har bour": the id may hold only letters, digits, - _ and .'],
    [look({ accent_color: 'teal' }), 'theme "harbour": accent_color must be a colour such as #1F2937'],
    [look({ card_bg: '#12345' }), 'theme "harbour": card_bg must be a colour such as #1F2937'],
    [look({ font_family: '"Figtree"; color: red' }), 'theme "harbour": font_family must be a list of typeface names'],
    [look({ border_radius: '100px' }), 'theme "harbour": border_radius must be a size such as 8px'],
    [null, 'a theme needs an id and a short name'],
  ];
  for (const [l, reason] of cases) assert.deepEqual(leftOutOf({ themes: [l] }), [reason], reason);
  assert.deepEqual(check({ themes: [look()] }).brings.looks, [{ id: 'harbour', name: 'Harbour' }]);
});

test('the rules of connections', () => {
  const c = (over = {}) => ({ ...TIDES, ...over });
  const act = (over = {}) => ({ ...TIDES.actions[0], ...over });
  const cases = [
    [c({ id: 'Harbour' }), 'the id may hold only lower-case letters, digits, . and _'],
    [c({ id: 'fs.tides' }), 'that id belongs to a connection Quorvel ships with'],
    [c({ about: '' }), 'a connection needs a name and a line saying what it is for'],
    [c({ actions: [], host: undefined }), 'a connection needs actions, or an address to read'],
    [c({ actions: undefined, url: 'api.tides.example/today' }), 'the address must be https to a named host'],
    [c({ url: 'https://api.tides.example/today' }), 'give either actions with a host, or one address, not both'],
    [c({ host: 'http://api.tides.example' }), 'the host must be https to a named host'],
    [c({ host: 'https://localhost' }), 'the host must be https to a named host'],
    [c({ host: 'https://user@api.tides.example' }), 'the host must be https to a named host'],
    [c({ host: 'https://api.tides.example/v1' }), 'the host is only the service, such as https://api.example.org, with nothing after it'],
    [c({ actions: Array.from({ length: 25 }, (_, i) => act({ id: `a${i}` })) }), 'a connection has at most 24 actions'],
    [c({ sign_in: { kind: 'key', label: 'key', name: 'Cookie' } }), 'the sign-in needs a label and a plain header or query name'],
    [c({ sign_in: { kind: 'key', label: 'API key', name: 'key', sent_as: 'body' } }), 'a sign-in is sent as a header or as a query value'],
    [c({ sign_in: { kind: 'key', label: 'API key', name: 'key', prefix: 'Bearer\n' } }), 'the sign-in\'s prefix is a word or two, such as "Bearer "'],
    [c({ sign_in: { kind: 'oauth', label: 'pass', name: 'key' } }), 'a sign-in is a "key" the person types, or on the service\'s "page"'],
    [c({ sign_in: { kind: 'page', label: 'Tides', authorize: 'http://auth.example/a', token: 'https://auth.example/t', client_id: 'abc', grants: 'Read tides' } }),
      'a sign-in on a page needs the https addresses of the sign-in page and of where the code is traded'],
    [c({ sign_in: { kind: 'page', label: 'Tides', authorize: 'http://127.0.0.1:9/a', token: 'https://auth.example/t', client_id: 'abc', grants: 'Read tides' } }),
      'only a connection to this computer may sign in on this computer'],
    [c({ sign_in: { kind: 'page', label: 'Tides', authorize: 'https://auth.example/a', token: 'https://auth.example/t?x=1', client_id: 'abc', grants: 'Read tides' } }),
      'the sign-in addresses are plain addresses, with nothing to fill in'],
    [c({ sign_in: { kind: 'page', label: 'Tides', authorize: 'https://auth.example/a', token: 'https://auth.example/t', client_id: 'a b', grants: 'Read tides' } }),
      'a sign-in on a page needs the id the service gave this connection'],
    [c({ sign_in: { kind: 'page', label: 'Tides', authorize: 'https://auth.example/a', token: 'https://auth.example/t', client_id: 'abc', grants: ' ' } }),
      'a sign-in on a page says, in one plain line, what it lets the connection do'],
    [c({ sign_in: { kind: 'page', label: 'Tides', authorize: 'https://auth.example/a', token: 'https://auth.example/t', client_id: 'abc', grants: 'Read', sent_as: 'query' } }),
      'a pass from signing in on a page is sent as a header'],
    [c({ actions: [act(), act({ name: 'Again' })] }), 'action "today": every action needs an id of its own, in lower-case letters, digits and _'],
    [c({ actions: [act({ does: '' })] }), 'action "today": it needs a name and one plain line saying what it does on the service'],
    [c({ actions: [act({ method: 'post' })] }), 'action "today": an action that reads uses GET; one that sends or alters anything is marked "change"'],
    [c({ actions: [act({ access: 'change' })] }), 'action "today": an action that changes something uses POST, PUT, PATCH or DELETE'],
    [c({ actions: [act({ access: 'write' })] }), 'action "today": access is "read" or "change"'],
    [c({ actions: [act({ path: '/../admin' })] }), 'action "today": the path starts with / and stays on the connection\'s host'],
    [c({ actions: [act({ path: 'https://elsewhere.example/' })] }), 'action "today": the path starts with / and stays on the connection\'s host'],
    [c({ actions: [act({ settings: { 'a-b': {} } })] }), 'action "today": at most eight settings, named in letters, digits and _'],
    [c({ actions: [act({ body: { a: 1 } })] }), 'action "today": a request that reads sends no body'],
    [c({ actions: [act({ access: 'change', method: 'POST', body: [1] })] }), 'action "today": the body is a JSON object'],
    [c({ actions: [act({ path: '/v1/{day}' })] }), 'action "today": it uses {day} but no setting has that name'],
    [c({ actions: [act({ access: 'change', method: 'POST', settings: { day: {} }, body: { when: { at: '{place}' } } })] }),
      'action "today": it uses {place} but no setting has that name'],
    [c({ actions: [act({ settings: { day: {} }, options: { port: ['a'] } })] }), 'action "today": options belong to a setting, and list between 1 and 40 values'],
  ];
  for (const [conn, reason] of cases) assert.deepEqual(leftOutOf({ connectors: [conn] }), [`"${conn.id}": ${reason}`], reason);

  // One address to read becomes one reading action on its host.
  const one = check({ connectors: [{ id: 'harbour.now', name: 'Harbour now', about: 'The harbour today', url: 'https://api.tides.example/now?x=1' }] });
  assert.deepEqual(one.brings.connections[0].actions.map((a) => [a.name, a.method, a.access, a.path]), [['Harbour now', 'GET', 'read', '/now?x=1']]);
  assert.equal(one.brings.connections[0].host, 'api.tides.example');
});

test('what a connection says it does, and what is left for a person', () => {
  const r = check({ connectors: [{
    ...TIDES,
    sign_in: { kind: 'key', label: 'API key', name: 'key', sent_as: 'query' },
    actions: [TIDES.actions[0], { id: 'purge', name: 'Clear cache', does: 'Clears the cache.', path: '/v1/cache-purge?all=1' },
      { id: 'book', name: 'Book a berth', does: 'Books a berth.', access: 'change', method: 'post', path: '/v1/berths' }],
  }, {
    id: 'local.tides', name: 'Local tides', about: 'Tides from this computer', host: 'http://127.0.0.1:8080',
    sign_in: { kind: 'page', label: 'Local', authorize: 'http://127.0.0.1:8080/auth', token: 'http://localhost:8080/token', client_id: 'q', grants: 'Reads your stations.', scopes: ['read', 'stations'] },
    actions: [{ id: 'now', name: 'Now', does: 'Reads now.', path: '/now' }],
  }] });
  assert.deepEqual(r.left_out, []);
  assert.deepEqual(r.facts, [
    'Tides asks api.tides.example. It can read there (Today\'s tides and Clear cache). It can change things there (Book a berth).',
    'Tides asks you for your API key, and sends it to api.tides.example in the address, as "key".',
    'Local tides asks this computer (127.0.0.1:8080). It can read there (Now). It changes nothing there.',
    'Local tides has you sign in on the service\'s own page, at 127.0.0.1:8080. It asks the service for: read, stations. It says that lets it: Reads your stations.',
  ]);
  assert.deepEqual(r.to_look_at, [
    '"Clear cache" in Tides is marked as reading, and its address has the word "purge" in it (/v1/cache-purge?all=1).',
    'Local tides asks this computer (127.0.0.1:8080), not a service on the internet.',
  ]);
  assert.deepEqual(r.found, {
    reaches: ['127.0.0.1:8080', 'api.tides.example', 'localhost:8080'], changes_outside: true, sign_in: 'key and page',
    brings_pages: false, pages_change_rows: false, replaces: [],
  });
  // Whole segments only: "/deleted" and "/update_time?x=delete" hold no word; "/items/delete" does.
  assert.deepEqual(['/deleted', '/items/delete', '/v1/update_time', '/x?delete=1', '/a.Reset'].map(changingPathWord), [null, 'delete', 'update', null, 'reset']);
});

test('keys, passwords and script written into words', () => {
  const secrets = ['sk-abcdefghijklmnop1234', 'ghp_ABCDEFGHIJKLMNOPQRSTUV', 'Bearer abcdefghijklmnopqrstuvwxyz', 'https://x.example/?api_key=abcdefghijkl12'];
  for (const secret of secrets) {
    const r = check({ parts: [part({ about: `rows of costs ${secret}` })] });
    assert.equal(r.must_be_seen, true, secret);
    assert.ok(r.to_look_at.includes('The file holds what looks like a key or password. A pack carries none: a key is typed by the person using it.'), secret);
  }
  for (const fine of ['sk-short', 'token=abc', 'a task-management-system-for-everyone', 'Bearer ']) {
    assert.equal(check({ parts: [part({ about: `rows of costs ${fine}` })] }).must_be_seen, false, fine);
  }
  const script = 'Script is written into a name or a description, where only words belong. Quorvel shows such text as words.';
  assert.ok(check({ parts: [part({ name: 'Costs <script>alert(1)</script>' })] }).to_look_at.includes(script));
  assert.ok(check({ parts: [part({ about: 'see JavaScript:void(0)' })] }).to_look_at.includes(script));
  // A page may hold script; that alone is not script in a name.
  const paged = check({ parts: [part({ id: 'ext.a', level: 'visual', frame: 'a.html' })], pages: { 'a.html': '<script>1</script>' } });
  assert.ok(!paged.to_look_at.includes(script));
});

test('the pack header is cleaned and its problems listed in order', () => {
  const { header, problems } = cleanHeader({
    id: 'Harbour-Tides', name: '', version: '1.0', by: 'x'.repeat(81), about: 'short', license: ' ', homepage: 'http://x.example',
    says: { reaches: ['HTTPS://API.Tides.example/v1?x', 'api.tides.example', ' '], changes_outside: 'yes', sign_in: 'OAuth', replaces: [' data.grid ', ''] },
  });
  assert.deepEqual(header.says, { reaches: ['api.tides.example'], changes_outside: false, sign_in: 'oauth', brings_pages: false, pages_change_rows: false, replaces: ['data.grid'] });
  assert.deepEqual(problems, [
    'The pack\'s id is lower-case letters and digits, with . or _ between words, such as harbour.tides.',
    'The pack needs a name of at most 60 letters.',
    'The pack\'s version is three numbers, such as 1.0.0.',
    'The pack says who made it ("by"), in at most 80 letters.',
    'The pack says what it is for ("about") in one or two lines, at most 300 letters.',
    'The pack names the licence it is passed on under, such as MIT or CC0-1.0.',
    'The pack\'s homepage, when it gives one, is an https address.',
    'What a pack says about signing in is "none", "key", "page" or "key and page".',
  ]);
  assert.deepEqual(cleanHeader({ ...GOOD_PACK, licence: undefined, license: 'MIT', says: undefined }).problems,
    ['The pack does not say what it does ("says").']);
});

test('what a pack says against what it holds, and the verdicts', () => {
  const good = { pack: GOOD_PACK, connectors: [TIDES] };
  assert.equal(check(good).verdict, 'does as it says');
  assert.deepEqual(check(good).differences, []);
  // Without a header everything may pass and it still says nothing about itself.
  assert.equal(check({ connectors: [TIDES] }).verdict, 'says nothing about itself');
  assert.equal(check({}).verdict, 'says nothing about itself');
  assert.deepEqual(check({}).differences, ['It brings nothing Quorvel can use.']);

  // One host said, another asked: two differences.
  const elsewhere = check({ pack: { ...GOOD_PACK, says: { ...GOOD_PACK.says, reaches: ['api.other.example'] } }, connectors: [TIDES] });
  assert.deepEqual(elsewhere.differences, ['It asks api.tides.example, and does not say so.', 'It says it asks api.other.example, and nothing in it does.']);
  assert.equal(elsewhere.verdict, 'does not do as it says');

  const says = (over) => check({ pack: { ...GOOD_PACK, says: { ...GOOD_PACK.says, ...over } }, connectors: [TIDES] }).differences;
  assert.deepEqual(says({ changes_outside: true }), ['It says it changes things on an outside service, and nothing in it does.']);
  assert.deepEqual(says({ sign_in: 'key' }), ['It says its sign-in is "key"; what it holds is "none".']);
  assert.deepEqual(says({ brings_pages: true, pages_change_rows: true }),
    ['It says it brings a page of its own, and none of its parts does.', 'It says its page changes a tool\'s rows, and the page asks for no such thing.']);
  assert.deepEqual(says({ replaces: ['data.grid'] }), ['It says it replaces data.grid, and it does not.']);
  const replacing = check({ pack: GOOD_PACK, connectors: [TIDES], parts: [part()] });
  assert.deepEqual(replacing.found.replaces, ['data.grid']);
  assert.deepEqual(replacing.differences, ['It puts its own part in place of data.grid, which Quorvel ships with, and does not say so.']);

  // Left-out things and header problems are differences; anything to look at asks for a person.
  const partly = check({ pack: { ...GOOD_PACK, version: '1' }, connectors: [TIDES, { ...TIDES, id: 'fs.x' }, { ...TIDES, id: 'core.y' }] });
  assert.deepEqual(partly.differences, ['Part of it cannot be used: 2 things are left out.', 'The pack\'s version is three numbers, such as 1.0.0.']);
  const one = check({ pack: GOOD_PACK, connectors: [TIDES, { ...TIDES, id: 'fs.x' }] });
  assert.deepEqual(one.differences, ['Part of it cannot be used: one thing is left out.']);
  const look = check({ pack: GOOD_PACK, connectors: [TIDES], parts: [] , themes: [] });
  assert.equal(look.verdict, 'does as it says');
  const core = check({ pack: { ...GOOD_PACK, says: { ...GOOD_PACK.says, replaces: ['data.grid'] } }, connectors: [TIDES], parts: [part({ core: true, keywords: Array(41).fill('w') })] });
  assert.deepEqual(core.to_look_at, ['"Costs table" asks to be offered for every tool, whatever was asked for ("core").', '"Costs table" lists more than 40 words to be found by.']);
  assert.equal(core.verdict, 'needs a person to look');
  assert.equal(core.must_be_seen, false);
});

test('words for a result', () => {
  assert.equal(bringsSummary({}), 'Nothing.');
  assert.equal(bringsSummary({
    parts: [{ level: 'control', name: 'A' }, { level: 'visual', name: 'B' }, { level: 'module', name: 'G' }, { level: 'template', name: 'T1' }, { level: 'template', name: 'T2' }],
    looks: [{ name: 'Harbour' }], connections: [{ name: 'Tides' }, { name: 'Moon' }, { name: 'Sun' }],
  }), '2 parts (A and B); 1 group of parts (G); 2 ready-made tools (T1 and T2); 1 look (Harbour); 3 connections (Tides, Moon and Sun).');
  assert.deepEqual(saysLines({}), ['Asks no outside service.', 'Changes nothing outside this computer.', 'Asks for no sign-in.', 'Brings no script of its own.']);
  assert.deepEqual(saysLines({ reaches: ['b.example', 'a.example'], changes_outside: true, sign_in: 'key and page', brings_pages: true, pages_change_rows: true, replaces: ['data.grid', 'viz.bar'] }), [
    'Asks a.example and b.example.', 'Can change things on an outside service.', 'Asks for a key, and has you sign in on a service\'s own page.',
    'Brings a page of its own that runs script inside a frame, and that page can add, change or remove a tool\'s rows.',
    'Puts its own part in place of data.grid and viz.bar.',
  ]);
  assert.deepEqual(['does as it says', 'does not do as it says', 'needs a person to look', 'cannot be used', 'says nothing about itself'].map((v) => verdictLine(v).tone),
    ['good', 'bad', 'open', 'bad', 'open']);
});

test('a file written from Help\'s description of one is judged to do as it says', async () => {
  const { helpSections } = await import('../src/pages/help/help_page.js');
  const help = helpSections('Ctrl+').find(([title]) => title === 'Adding to Quorvel')[1].join(' ');
  // Help names every key of what a file says, which the check holds
  // against what the file holds.
  for (const key of Object.keys(cleanHeader({ says: {} }).header.says)) assert.ok(help.includes(`"${key}"`), key);
  for (const key of ['"frame"', '"host"', '"actions"', '"access"', '"kind"', '"pages"', '"columns"', '"holds"']) assert.ok(help.includes(key), key);
  // A file laid out as Help says: a part in place of Quorvel's big number,
  // a group, and a connection that reads, its header saying all of it.
  const file = {
    pack: { id: 'harbour.tides', name: 'Tide tables', version: '1.0.0', by: 'Ann Lee', about: 'Tide times for the harbour.', licence: 'MIT',
      says: { reaches: ['api.tides.example'], changes_outside: false, sign_in: 'none', brings_pages: false, pages_change_rows: false,
        replaces: ['viz.metric'] } },
    parts: [
      { id: 'viz.metric', level: 'control', name: 'Tide figure', about: 'The next high tide.' },
      { id: 'harbour.summary', level: 'module', name: 'Tide summary', about: 'The tides at a glance.', parts: [{ kind: 'viz.metric' }, { kind: 'data.grid' }] },
    ],
    connectors: [{ id: 'harbour.tides', name: 'Tides', about: 'Tide times', host: 'https://api.tides.example',
      actions: [{ id: 'today', name: 'Today\'s tides', does: 'Reads today\'s tide times.', path: '/v1/today', access: 'read', method: 'GET' }] }],
  };
  const judged = check(file);
  assert.deepEqual([judged.verdict, judged.differences, judged.left_out], ['does as it says', [], []]);
});
