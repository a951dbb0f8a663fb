// A stand-in page for the window smoke test, used until the real front end
// is part of the build: it shows that the page's script and style sheet
// load from the app's scheme, that the content security policy holds (no
// eval, no inline script), and that an IPC call goes out and comes back.
const app = document.getElementById('app');
const result = { ipc: 'absent', answer: null, evalBlocked: false, inlineRan: window.__smokeInlineRan === true,
                 violations: [], windowOp: null };
window.__smoke = result;

document.addEventListener('securitypolicyviolation', (event) => {
  result.violations.push(event.violatedDirective);
});

try {
  // eslint-disable-next-line no-eval
  eval('1 + 1');
} catch (error) {
  result.evalBlocked = true;
}

function show(text) {
  app.textContent = '';
  const heading = document.createElement('h1');
  heading.textContent = 'Quorvel';
  const line = document.createElement('p');
  line.textContent = text;
  app.append(heading, line);
}

const ipc = window.__QUORVEL_IPC__;
if (!ipc) {
  show('No desktop window.');
} else {
  result.ipc = 'pending';
  show('Asking the app…');
  ipc.invoke('list_mini_apps', {}).then((answer) => {
    result.ipc = 'answered';
    result.answer = answer;
    show('The app lists ' + answer.length + ' tools.');
  }, (error) => {
    result.ipc = 'refused';
    result.answer = String(error);
    show('The app refused: ' + error);
  });
  ipc.windowOp('is_maximized').then((maximized) => { result.windowOp = maximized; },
    (error) => { result.windowOp = 'refused: ' + error; });
}
