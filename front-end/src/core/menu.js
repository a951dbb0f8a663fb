// The keys of a menu of buttons (role "menu") that a button opens, as menus
// of the desktop take them: the first item has the focus once it opens,
// Down and Up go to the next and the previous item (wrapping at both
// ends), Home and End to the first and the last, Escape closes the menu and
// gives the focus back to its button, and Tab closes it on the way out. An
// item pressed gives the focus back to the button before it runs, so that
// the focus is not lost with the closed menu (a dialog the item opens gives
// it back there when it closes).

const ITEMS = '.menu-item:not(:disabled)';

// Focuses the menu's first item (when it opened from the keyboard or the
// mouse alike, so that the keys reach it).
export function focusFirstItem(menu) {
  menu.querySelector(ITEMS)?.focus();
}

// close(): hides the menu; opener: the button that opens it.
export function menuKeys(menu, { close, opener }) {
  menu.addEventListener('click', (event) => {
    if (event.target instanceof Element && event.target.closest('.menu-item')) opener?.focus();
  }, true);
  menu.addEventListener('keydown', (event) => {
    const items = [...menu.querySelectorAll(ITEMS)];
    const at = items.indexOf(document.activeElement);
    let next = null;
    if (event.key === 'ArrowDown') next = items[(at + 1) % items.length];
    else if (event.key === 'ArrowUp') next = items[at <= 0 ? items.length - 1 : at - 1];
    else if (event.key === 'Home') next = items[0];
    else if (event.key === 'End') next = items[items.length - 1];
    else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close();
      opener?.focus();
      return;
    } else if (event.key === 'Tab') {
      close();
      return;
    } else return;
    event.preventDefault();
    next?.focus();
  });
}
