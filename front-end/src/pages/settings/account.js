// The account with the maker's service: the Account card of the Settings
// page, the account block inside it, the sign-in steps (a provider, an
// e-mailed code or a password), the confirmation before deleting the
// account and the tick for e-mails about updates. The page keeps no account
// data of its own; every step goes through the account commands.

import { fill, fromMarkup, h } from '../../core/dom.js';
import { trusted } from '../../core/escape.js';
import { openModal } from '../common/modal.js';

export const PROVIDERS = [
  ['google', 'Google'],
  ['apple', 'Apple'],
  ['microsoft', 'Microsoft'],
];
const PROVIDER_NAMES = { google: 'Google', apple: 'Apple', microsoft: 'Microsoft', email: 'email' };
export const providerName = (provider) => PROVIDER_NAMES[provider] ?? '';
export const EMAILS_WORDING = 'Email me about major updates to Quorvel';

const MARKS = {
  google: '<svg viewBox="0 0 18 18" width="18" height="18" aria-hidden="true"><path d="M17.6 9.2c0-.6-.1-1.2-.2-1.7H9v3.3h4.8a4.1 4.1 0 0 1-1.8 2.7v2.2h2.9c1.7-1.6 2.7-3.9 2.7-6.5z" fill="#4285F4"/><path d="M9 18c2.4 0 4.5-.8 5.9-2.2L12 13.5c-.8.5-1.8.9-3 .9-2.3 0-4.3-1.6-5-3.7H1v2.3A9 9 0 0 0 9 18z" fill="#34A853"/><path d="M4 10.7a5.4 5.4 0 0 1 0-3.4V5H1a9 9 0 0 0 0 8l3-2.3z" fill="#FBBC05"/><path d="M9 3.6c1.3 0 2.5.5 3.4 1.3L15 2.4A9 9 0 0 0 1 5l3 2.3c.7-2.1 2.7-3.7 5-3.7z" fill="#EA4335"/></svg>',
  apple: '<svg viewBox="0 0 18 18" width="18" height="18" aria-hidden="true"><path d="M14.5 9.6c0-2 1.6-2.9 1.7-3a3.7 3.7 0 0 0-2.9-1.6c-1.2-.1-2.4.7-3 .7s-1.6-.7-2.6-.7A3.9 3.9 0 0 0 4.4 7c-1.4 2.4-.4 6 1 8 .7 1 1.5 2 2.5 2s1.4-.6 2.6-.6 1.5.6 2.6.6 1.7-1 2.4-2a8 8 0 0 0 1.1-2.2 3.4 3.4 0 0 1-2.1-3.2zM12.6 3.6A3.4 3.4 0 0 0 13.4 1a3.5 3.5 0 0 0-2.3 1.2 3.2 3.2 0 0 0-.8 2.4 2.9 2.9 0 0 0 2.3-1z" fill="currentColor"/></svg>',
  microsoft: '<svg viewBox="0 0 18 18" width="18" height="18" aria-hidden="true"><rect x="1" y="1" width="7.6" height="7.6" fill="#F25022"/><rect x="9.4" y="1" width="7.6" height="7.6" fill="#7FBA00"/><rect x="1" y="9.4" width="7.6" height="7.6" fill="#00A4EF"/><rect x="9.4" y="9.4" width="7.6" height="7.6" fill="#FFB900"/></svg>',
  email: '<svg viewBox="0 0 18 18" width="18" height="18" aria-hidden="true"><rect x="1.5" y="3.5" width="15" height="11" rx="2" fill="none" stroke="currentColor" stroke-width="1.5"/><path d="M2 4.5l7 5.5 7-5.5" fill="none" stroke="currentColor" stroke-width="1.5"/></svg>',
};
const mark = (name) => fromMarkup(trusted(MARKS[name]));
const messageOf = (err) => (err?.message ? String(err.message) : '');

// The Account card: the lead line, the account block and "Report a problem".
export function renderAccountCard(host, { client, onAccountChanged } = {}) {
  const blockHost = h('div', { class: 'account-block' });
  host.replaceChildren(h('section', { class: 'card settings-card account-card' },
    h('h2', { text: 'Account' }),
    h('p', { text: 'Your Wexlan account is the one account for every Wexlan app. Quorvel uses it to send a pack to the catalogue in your name.' }),
    blockHost,
    h('p', { class: 'muted', text: 'When something goes wrong, report it: say what you asked for and what you got. It opens Wexlan\'s support page in your browser.' }),
    h('button', { class: 'btn', type: 'button', text: 'Report a problem', on: { click: () => client.openSupportPage().catch(() => {}) } })));
  renderAccountBlock(blockHost, { client, onAccountChanged });
}

// The account block; onAccountChanged is called after every sign-in,
// sign-out and deletion.
export async function renderAccountBlock(host, { client, onAccountChanged = () => {} } = {}) {
  host.replaceChildren(h('p', { class: 'muted', text: 'Checking your account.' }));
  let account;
  try {
    account = await client.accountState();
  } catch {
    account = { signed_in: false, email: '', provider: '' };
  }
  const rebuild = () => renderAccountBlock(host, { client, onAccountChanged });
  const changed = () => {
    onAccountChanged();
    rebuild();
  };
  if (account?.signed_in !== true) {
    const stepsHost = h('div');
    const start = h('button', { class: 'btn primary', type: 'button', text: 'Sign in…' });
    start.addEventListener('click', () => {
      renderSignInSteps(stepsHost, { client, onSignedIn: changed, onCancel: () => stepsHost.replaceChildren() });
    });
    host.replaceChildren(h('p', {}, h('strong', { text: 'Not signed in' })), start, stepsHost);
    return;
  }
  const status = h('p', { class: 'settings-status', attrs: { role: 'status' } });
  const provider = providerName(account.provider);
  const signOut = h('button', { class: 'btn', type: 'button', text: 'Sign out' });
  signOut.addEventListener('click', async () => {
    signOut.disabled = true;
    try {
      await client.accountSignOut();
    } catch (err) {
      signOut.disabled = false;
      status.textContent = messageOf(err) || 'You could not be signed out.';
      return;
    }
    changed();
  });
  const manage = h('button', { class: 'link', type: 'button', text: 'Manage account', hidden: true });
  client.productLinks().then((links) => {
    const site = typeof links?.site === 'string' ? links.site.trim().replace(/\/+$/, '') : '';
    if (!/^https:\/\//i.test(site)) return;
    manage.hidden = false;
    manage.addEventListener('click', () => client.openOutside(`${site}/account`).catch(() => {}));
  }, () => {});
  const remove = h('button', { class: 'link danger', type: 'button', text: 'Delete account…' });
  remove.addEventListener('click', async () => {
    if (!(await confirmDelete())) return;
    try {
      await client.accountDelete();
    } catch (err) {
      status.textContent = `Account not deleted. ${messageOf(err)}`.trim();
      return;
    }
    changed();
  });
  fill(host,
    h('p', {}, h('strong', { text: 'Signed in to your Wexlan account' })),
    h('p', { text: String(account.email ?? '') }),
    provider ? h('p', { class: 'muted', text: `Signed in with ${provider}` }) : null,
    emailsTick(client, status),
    h('div', { class: 'page-buttons' }, manage, signOut),
    status,
    h('p', {}, remove));
}

function emailsTick(client, status) {
  const tick = h('input', { type: 'checkbox', disabled: true });
  const label = h('label', { class: 'tick' }, tick, EMAILS_WORDING);
  client.accountEmails().then((answer) => {
    tick.checked = Boolean(answer && typeof answer.level === 'string' && answer.level !== '');
    tick.disabled = false;
  }, () => {
    label.remove();
  });
  tick.addEventListener('change', async () => {
    const wanted = tick.checked;
    tick.disabled = true;
    try {
      const answer = await client.accountSetEmails(wanted ? 'major' : null, EMAILS_WORDING);
      tick.checked = Boolean(answer && typeof answer.level === 'string' && answer.level !== '');
    } catch (err) {
      tick.checked = !wanted;
      status.textContent = messageOf(err) || 'That could not be changed. Try again when you\'re online.';
    } finally {
      tick.disabled = false;
    }
  });
  return label;
}

// The confirmation before deleting; resolves true only for "Delete account".
export function confirmDelete() {
  return new Promise((resolve) => {
    let answered = false;
    const modal = openModal({
      kind: 'delete-account',
      label: 'Delete your Wexlan account?',
      role: 'alertdialog',
      onClose: () => { if (!answered) resolve(false); },
    });
    const answer = (yes) => {
      answered = true;
      modal.close();
      resolve(yes);
    };
    const cancel = h('button', { class: 'btn primary', type: 'button', text: 'Cancel', on: { click: () => answer(false) } });
    modal.box.append(
      h('h2', { text: 'Delete your Wexlan account?' }),
      h('p', { text: 'This deletes your Wexlan account in every Wexlan app and signs out all your computers. Purchases made in the App Store or Microsoft Store stay with the store. This can\'t be undone.' }),
      h('div', { class: 'page-buttons' },
        h('button', { class: 'btn danger', type: 'button', text: 'Delete account', on: { click: () => answer(true) } }), cancel));
    cancel.focus();
  });
}

// The sign-in steps: onSignedIn after a sign-in, onCancel (optional) for
// "Cancel" on the first step. `providers` false starts at the e-mail form.
let stepsMade = 0;
export function renderSignInSteps(host, { client, onSignedIn = () => {}, onCancel = null, providers = true } = {}) {
  const st = { email: '', attempt: 0 };
  // Ids of this set of steps' fields (the steps can be on the page twice).
  stepsMade += 1;
  const ids = { email: `qv-sign-in-email-${stepsMade}`, code: `qv-sign-in-code-${stepsMade}`, password: `qv-sign-in-password-${stepsMade}` };
  const head = () => [
    h('h3', { text: 'Sign in or create your Wexlan account' }),
    h('p', { class: 'muted', text: 'One account for every Wexlan app.' }),
  ];
  const show = (...body) => host.replaceChildren(h('div', { class: 'sign-in-steps' }, head(), body));
  const errorLine = (text) => h('p', { class: 'problem', attrs: { role: 'alert' }, hidden: !text, text: text || '' });
  const button = (text, onClick, cls = 'btn') => h('button', { class: cls, type: 'button', text, on: { click: onClick } });

  function choice(error = '') {
    if (!providers) {
      emailForm(error);
      return;
    }
    const buttons = PROVIDERS.map(([id, name]) => h('button', { class: 'btn sign-in-provider', type: 'button', on: { click: () => withProvider(id) } },
      mark(id), `Continue with ${name}`));
    buttons.push(h('button', { class: 'btn sign-in-provider', type: 'button', on: { click: () => emailForm() } }, mark('email'), 'Continue with email'));
    show(h('div', { class: 'sign-in-choices' }, buttons), errorLine(error), onCancel ? button('Cancel', () => onCancel()) : null);
    buttons[0].focus();
  }

  async function withProvider(provider) {
    st.attempt += 1;
    const attempt = st.attempt;
    const cancel = button('Cancel', () => {
      st.attempt += 1;
      client.accountCancelSignIn().catch(() => {});
      choice();
    });
    show(h('p', { attrs: { role: 'status' }, text: 'Signing in…' }), cancel);
    cancel.focus();
    try {
      await client.accountSignInWith(provider);
      if (attempt === st.attempt) onSignedIn();
    } catch (err) {
      if (attempt === st.attempt) choice(messageOf(err) || 'Sign-in was cancelled.');
    }
  }

  function emailField() {
    const field = h('input', { class: 'field', type: 'email', value: st.email, attrs: { id: ids.email, autocomplete: 'email' } });
    field.addEventListener('input', () => { st.email = field.value; });
    return field;
  }

  function emailForm(error = '') {
    const field = emailField();
    const send = button('Send code', async () => {
      const email = field.value.trim();
      if (!email) {
        field.focus();
        return;
      }
      st.email = email;
      send.disabled = true;
      try {
        await client.accountSendCode(email);
      } catch (err) {
        emailForm(messageOf(err) || 'The code could not be sent.');
        return;
      }
      codeForm();
    }, 'btn primary');
    show(h('label', { class: 'field-label', text: 'Email address', attrs: { for: ids.email } }), field, errorLine(error),
      h('div', { class: 'page-buttons' }, button('Cancel', () => (providers ? choice() : onCancel?.())), send),
      button('Use a password instead', () => passwordForm(), 'link'));
    field.focus();
  }

  function codeForm(error = '') {
    const code = h('input', {
      class: 'field', type: 'text', inputMode: 'numeric', maxLength: 6, attrs: { id: ids.code, autocomplete: 'one-time-code' },
    });
    const signIn = button('Sign in', async () => {
      const typed = code.value.trim();
      if (typed.length !== 6) return;
      signIn.disabled = true;
      try {
        await client.accountSignIn(st.email, typed);
      } catch (err) {
        codeForm(messageOf(err) || 'That code isn\'t right. Check it and try again.');
        return;
      }
      onSignedIn();
    }, 'btn primary');
    const again = button('Send a new code', async () => {
      try {
        await client.accountSendCode(st.email);
        codeForm();
      } catch (err) {
        codeForm(messageOf(err) || 'The code could not be sent.');
      }
    }, 'link');
    show(h('p', { text: `We've sent a 6-digit code to ${st.email}. It works for 15 minutes.` }),
      h('label', { class: 'field-label', text: 'Code', attrs: { for: ids.code } }), code, errorLine(error), again,
      h('div', { class: 'page-buttons' }, button('Cancel', () => (providers ? choice() : emailForm())), signIn));
    code.focus();
  }

  function passwordForm(error = '') {
    const field = emailField();
    const password = h('input', { class: 'field', type: 'password', attrs: { id: ids.password, autocomplete: 'current-password' } });
    const signIn = button('Sign in', async () => {
      const email = field.value.trim();
      if (!email || !password.value) {
        (email ? password : field).focus();
        return;
      }
      st.email = email;
      signIn.disabled = true;
      try {
        await client.accountSignInPassword(email, password.value);
      } catch (err) {
        passwordForm(messageOf(err) || 'That email and password don\'t match.');
        return;
      }
      onSignedIn();
    }, 'btn primary');
    show(h('label', { class: 'field-label', text: 'Email address', attrs: { for: ids.email } }), field,
      h('label', { class: 'field-label', text: 'Password', attrs: { for: ids.password } }), password,
      errorLine(error),
      h('div', { class: 'page-buttons' }, button('Cancel', () => (providers ? choice() : emailForm())), signIn),
      button('Use a code instead', () => emailForm(), 'link'));
    (st.email.trim() ? password : field).focus();
  }

  choice();
  return { get email() { return st.email; } };
}
