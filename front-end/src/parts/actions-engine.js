// The one door through which table row buttons, action buttons and cards
// run their lists of actions. The engine itself (adding and ticking rows,
// picking, drawing, model jobs, outside sources) installs itself here with
// setActionRunner; until one is installed a list changes nothing.
//
// runActions(actions, data, parts, say) answers
//   {data, message, question?, earlier?}
// where `say(text)` shows progress while the actions run.

let runner = null;

export function setActionRunner(fn) {
  runner = typeof fn === 'function' ? fn : null;
}

export async function runActions(actions, data, parts, say = () => {}) {
  if (runner) return runner(actions, data, parts, say);
  return { data, message: 'This button cannot do anything in this copy of Quorvel yet.' };
}
