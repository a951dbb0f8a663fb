// The views of the shell other than Tools: Tasks, Phone capture, Settings
// and Help, each rebuilt from nothing whenever the person goes to it. Their
// style sheet, pages.css, is part of the page's own (styles/index.css): this
// module is loaded when first wanted.

import { renderCompanionPage } from './companion/companion_page.js';
import { renderHelpPage } from './help/help_page.js';
import { renderSettingsPage } from './settings/settings_page.js';
import { renderTasksPage } from './tasks/tasks_page.js';

export function renderOtherPage(container, view, { client, shell }) {
  if (view === 'tasks') return renderTasksPage(container, { client, shell });
  if (view === 'companion') return renderCompanionPage(container, { client });
  if (view === 'settings') return renderSettingsPage(container, { client });
  return renderHelpPage(container, {
    goTo: (target) => (target === 'new-tool' ? shell.newTool() : shell.goTo(target)),
  });
}
