// Installs the button-rule engine behind the one door through which action
// buttons, table row buttons and cards run their lists (actions-engine.js),
// and the page's services (the command client, fetch) the drawings use.

import { runActions as runRules } from '../logic/buttons.js';
import { setActionRunner } from './actions-engine.js';
import { effects, partClient, partServices, setPartServices } from './services.js';
import { resetPeriodicColumns } from './view.js';

// What a list of rules runs with: the tool's parts, a progress line, the
// command client, the source calls already confirmed, the daily and yearly
// resets of the editor, the outside effects and the map search service.
export function ruleContext(parts, say = () => {}) {
  const s = partServices();
  return {
    parts: Array.isArray(parts) ? parts : [],
    onMessage: say,
    client: partClient(),
    confirmed: s.confirmed,
    resetDaily: (data) => resetPeriodicColumns(data, parts).data,
    effects,
    mapSettings: s.mapSettings,
  };
}

setActionRunner((actions, data, parts, say) => runRules(actions, data, ruleContext(parts, say))
  .then((r) => ({ ...r, earlier: r.replaced })));

// Called once by the page with its command client: {client, fetch}.
export function installPartServices(options = {}) {
  setPartServices(options);
  // The voices are asked for once the page is idle (they come later, when
  // first asked for), not while the first screen is being drawn.
  const askVoices = () => {
    try {
      globalThis.speechSynthesis?.getVoices?.();
    } catch {
      // no voices here
    }
  };
  if (typeof requestIdleCallback === 'function') requestIdleCallback(askVoices, { timeout: 2000 });
  else askVoices();
}
