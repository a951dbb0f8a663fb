// What a person sees wrong in a page's layout, measured in the page: text
// that is cut without its whole text on hover, a field whose placeholder or
// choice does not fit, a control that sticks out of the box it sits in, and
// text that another element covers. The page is scrolled through once so
// that the covering is looked at everywhere.

export async function layoutFaults(page) {
  return page.evaluate(async () => {
    const faults = new Set();
    // Drawn and not inside a closed disclosure.
    const shown = (el) => el.getClientRects().length > 0 && el.checkVisibility({ opacityProperty: true, visibilityProperty: true });
    const name = (el) => {
      const cls = typeof el.className === 'string' && el.className.trim() ? `.${el.className.trim().split(/\s+/).join('.')}` : '';
      const text = (el.getAttribute('aria-label') || el.innerText || el.value || el.placeholder || '').trim().replace(/\s+/g, ' ');
      return `${el.tagName.toLowerCase()}${cls} "${text.slice(0, 50)}"`;
    };
    // The whole text is there on hover when the element or one around it
    // carries it as its tooltip.
    const onHover = (el, text) => {
      for (let e = el; e; e = e.parentElement) if (e.title && e.title.includes(text)) return true;
      return false;
    };
    const ownText = (el) => [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
    const scrolls = (style) => ['auto', 'scroll'].includes(style.overflowX);
    const canvas = document.createElement('canvas').getContext('2d');
    const textWidth = (text, style) => {
      canvas.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      canvas.letterSpacing = style.letterSpacing === 'normal' ? '0px' : style.letterSpacing;
      return canvas.measureText(text).width;
    };
    const room = (el, style) => el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const all = [...document.querySelectorAll('body *')].filter(shown);

    for (const el of all) {
      const style = getComputedStyle(el);
      if (el.closest('svg')) continue;
      // Cut text: wider than its box, in a box that does not scroll.
      if (ownText(el) && style.display !== 'inline' && el.clientWidth > 0 && el.scrollWidth > el.clientWidth + 1 && !scrolls(style)) {
        const whole = el.textContent.trim();
        if (!onHover(el, whole)) faults.add(`cut: ${name(el)}`);
      }
      // A field's placeholder, and a shown choice, fit the field.
      if (el.matches('input:not([type]), input[type="text"], input[type="search"], input[type="url"], input[type="email"], input[type="number"], textarea')
        && !el.value && el.placeholder && el.tagName === 'INPUT') {
        if (textWidth(el.placeholder, style) > room(el, style) + 1) faults.add(`placeholder cut: ${name(el)}`);
      }
      if (el.tagName === 'INPUT' && el.value && !['checkbox', 'radio', 'range', 'color', 'file', 'date', 'time'].includes(el.type)
        && document.activeElement !== el && textWidth(el.value, style) > room(el, style) + 1 && !onHover(el, el.value)) {
        faults.add(`value cut: ${name(el)}`);
      }
      if (el.tagName === 'SELECT' && el.selectedOptions[0]) {
        // The arrow takes about 20 pixels of the box.
        if (textWidth(el.selectedOptions[0].text, style) > room(el, style) - 20 + 1 && !onHover(el, el.selectedOptions[0].text)) {
          faults.add(`choice cut: ${name(el)}`);
        }
      }
      // A control or a text sticks out of the box it sits in.
      if (!(ownText(el) || el.matches('input, select, textarea, button, img'))) continue;
      if (['absolute', 'fixed'].includes(style.position)) continue;
      const box = el.getBoundingClientRect();
      for (let up = el.parentElement; up && up !== document.body; up = up.parentElement) {
        const s = getComputedStyle(up);
        if (scrolls(s) || ['absolute', 'fixed'].includes(s.position)) break;
        const bordered = parseFloat(s.borderLeftWidth) > 0 && parseFloat(s.borderRightWidth) > 0;
        if (!bordered && s.overflowX === 'visible') continue;
        const outer = up.getBoundingClientRect();
        const left = outer.left + parseFloat(s.borderLeftWidth);
        const right = outer.right - parseFloat(s.borderRightWidth);
        if (box.right > right + 1 || box.left < left - 1) faults.add(`sticks out of ${name(up)}: ${name(el)}`);
        break;
      }
    }

    // Covered text: at the middle and both ends of each line of text, the
    // element on top is the text's own (or one inside or around it).
    const scroller = document.querySelector('.content') || document.scrollingElement;
    const texts = () => {
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      const out = [];
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const el = n.parentElement;
        if (n.textContent.trim() && el && !el.closest('svg, option, script, style') && shown(el)) out.push(n);
      }
      return out;
    };
    const inView = (el, x, y) => {
      for (let up = el; up; up = up.parentElement) {
        if (getComputedStyle(up).overflow === 'visible') continue;
        const r = up.getBoundingClientRect();
        if (x < r.left || x > r.right || y < r.top || y > r.bottom) return false;
      }
      return true;
    };
    const stays = (el) => {
      for (let up = el; up; up = up.parentElement) if (['sticky', 'fixed'].includes(getComputedStyle(up).position)) return true;
      return false;
    };
    const look = () => {
      for (const node of texts()) {
        const el = node.parentElement;
        const range = document.createRange();
        range.selectNodeContents(node);
        for (const line of range.getClientRects()) {
          if (line.width < 2 || line.bottom < 0 || line.top > innerHeight || line.right < 0 || line.left > innerWidth) continue;
          const y = line.top + line.height / 2;
          for (const x of [line.left + 2, line.left + line.width / 2, line.right - 2]) {
            const top = document.elementFromPoint(x, y);
            if (!top || top === el || el.contains(top) || top.contains(el)) continue;
            // Text outside a box that scrolls or clips is scrolled to (or
            // counted as cut above), not covered.
            if (!inView(el, x, y)) continue;
            // Once scrolled, what a bar that stays at the top covers is
            // scrolled out from under it.
            if (scroller.scrollTop > 0 && stays(top)) continue;
            faults.add(`covered by ${name(top)}: ${name(el)}`);
            break;
          }
        }
      }
    };
    const step = Math.max(200, scroller.clientHeight - 40);
    for (let y = 0; ; y += step) {
      scroller.scrollTop = y;
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      look();
      if (y + scroller.clientHeight >= scroller.scrollHeight) break;
    }
    scroller.scrollTop = 0;
    return [...faults];
  });
}
