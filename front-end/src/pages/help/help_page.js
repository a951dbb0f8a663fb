// The Help page: a fixed set of explanations, one card per section, some
// with a button that goes to a page.

import { h } from '../../core/dom.js';

// "Ctrl+" on Windows and Linux, "⌘" on Apple systems.
export function modifierText(platform) {
  return platform === 'macos' ? '⌘' : 'Ctrl+';
}

// [title, paragraphs, button label, view] for each section, in order.
export function helpSections(mod) {
  return [
    ['Tools', [
      'A tool is a page you design for a job of your own: a list of costs, a packing list, a plan for a trip, a tally. It keeps its rows on this computer.',
      'The Tools page shows every tool you have. Open one to use it or change it. Remove takes a tool away and keeps a short summary of what it held; Undo brings the tool back while the page still offers it.',
    ], 'New tool', 'new-tool'],
    ['Sketch a tool', [
      'On a blank tool, draw boxes where you want things to go and write in each what it should hold, such as "total spent" or "a list of suppliers".',
      'Press Build tool and Quorvel turns the sketch into parts. A line under the tool says which step it is on; Stop ends the build and leaves the tool as it was.',
    ]],
    ['Describe it, or build from a file', [
      'Describe the tool in a sentence or two in the box under the page and Quorvel builds it: say what it keeps, what it works out and what you want to see, such as "the kitchen costs, each supplier, the amount and whether it is paid, with the total spent".',
      'Columns that are worked out from others, such as a total with tax, are made for you, and a working-out sheet keeps figures that follow rules. With the model running, a description that fits a ready-made tool of the library (one of its templates, or one a library file adds) starts from that whole tool; without the model a tool starts as a list of costs, and its columns and parts are added by hand.',
      'Attach a file and Quorvel reads it: a table becomes rows, a receipt or a document gives the figures and names it holds, and a saved copy of a tool opens as that tool.',
    ]],
    ['Pages, pop-ups and panels', [
      'A tool can have several pages. Each page says how it opens: as a tab, a pop-up over the tool, or a side panel.',
      'A page can keep a list of rows of its own. Ask for pages when you describe the tool, or add them while you change it.',
    ]],
    ['Change a tool', [
      'Choose a part to rename it or update what it shows; "Keep this name" stops a rebuild from renaming it. Each part has its own settings.',
      'Everyday parts such as a stopwatch, a tap button or a picture can be added from the list of parts, and Add several… adds many rows at once. Look changes the colours and type of the tool.',
      'Use tool and Edit switch between using the tool and changing it. Delete removes the chosen part, ' + mod + 'D copies it and ' + mod + 'Z undoes the last change.',
    ]],
    ['A tool as an app of its own', [
      'Make it an app… gives a tool a shortcut and a window of its own, with an icon you choose, so it opens like any other program.',
      'Remove the app takes the shortcut and the icon away; the tool stays in Quorvel.',
    ]],
    ['Tasks', [
      'A task is a job described in a sentence, such as adding every invoice in a folder to one of your tools. Quorvel lists the steps it would take.',
      'Nothing runs before you press Run task. When a step uses a service outside this computer, you tick a box to allow it first.',
    ], 'Run a task', 'tasks'],
    ['Services outside this computer', [
      'Each connection to an outside service has a fixed list of what it can do there, shown in Settings.',
      'You choose how far each may go: not allowed, reading only, or reading and changing. Keys and sign-ins are entered in Settings; you can keep them on this computer or have them forgotten when Quorvel closes.',
    ], 'Settings', 'settings'],
    ['Phone capture', [
      'Scan the code on the Phone capture page with your phone while it is on the same Wi-Fi as this computer.',
      'Send a note, a photo of a receipt or a voice note from the phone. Notes are read as they are, receipts are read for their shop, date and amount, and voice notes are turned into text, then each goes into the tool you pick.',
    ], 'Phone capture', 'companion'],
    ['Adding to Quorvel', [
      'Quorvel builds with a library of parts. Library files add more: single parts, groups of parts, ready-made tools, looks and connections to outside services.',
      'A library file is a JSON file. Its "parts" list holds parts, each with an "id", a "level" (control, visual, module for a group of parts, or template for a whole ready-made tool), a "name" and an "about" line saying what it is. A control or a visual whose id is a kind Quorvel draws (such as viz.metric) puts its own part in place of Quorvel\'s; one with a page of its own has an id starting "ext." and names its .html page under "frame". A module lists its "parts", each with the "kind" it is; a template lists its "pages", each with a "title", its "parts" and the table\'s "columns" (each a "name" and what it "holds": text, number, money, date, tick, photo or worked out). "themes" holds looks (colours, typeface and corners), and "connectors" connections to outside services, each with its "host" and its "actions" (an "id", a "name", what it "does", its "path" on the host, and "access" read, with GET, or change, with POST, PUT, PATCH or DELETE).',
      'A "pack" header names the file ("id", "name", "version" as three numbers, "by", "about" and "licence") and, under "says", what the file does, which the check holds against what it holds: "reaches", the hosts its connections ask; "changes_outside", true when an action changes things there; "sign_in", none, key, page or key and page; "brings_pages", true when a part has a page of its own; "pages_change_rows", true when such a page adds, changes or removes rows; and "replaces", the ids of Quorvel\'s own parts that it puts its parts in place of.',
      'Settings lists your connections and library files, and Check a file… tells you what a file would bring and whether it does as it says before you add it. The Catalogue holds packs other people have made; after signing in to your Wexlan account you can send a pack of your own.',
    ], 'Settings', 'settings'],
    ['Keys', [`${mod}K finds a tool or a page. ${mod}, opens Settings. F1 opens this page. Escape closes a dialog or a menu.`]],
  ];
}

// goTo(view): the shell's go-to-view ("new-tool" makes a new tool).
export function renderHelpPage(container, { goTo, platform } = {}) {
  const mod = modifierText(platform || document.documentElement.dataset.platform);
  const cards = helpSections(mod).map(([title, paragraphs, label, view]) => h('section', { class: 'card help-card' },
    h('h2', { text: title }),
    paragraphs.map((p) => h('p', { text: p })),
    label ? h('button', { class: 'btn', type: 'button', text: label, on: { click: () => goTo?.(view) } }) : null));
  container.replaceChildren(h('section', { class: 'page help-page' },
    h('div', { class: 'eyebrow', text: 'Help' }),
    h('h1', { text: 'How Quorvel works' }),
    h('p', { class: 'page-intro' }, h('strong', { text: 'How this works:' }),
      ' You design tools by sketching or describing them, and Quorvel builds them. You describe jobs, and it works through the steps.'),
    h('div', { class: 'help-cards' }, cards)));
}
