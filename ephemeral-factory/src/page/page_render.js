
    let currentPage = '';

    // The page's bridge: its own origin when the bridge served it. Parts
    // that show a page of their own (extension parts) find it there.
    const pageOrigin = (window.location.protocol === 'http:' || window.location.protocol === 'https:') &&
      window.location.host ? window.location.protocol + '//' + window.location.host : null;
    QuorvelToolPage.installPartServices({
      client: { getCompanionInfo: async () => ({ server_url: pageOrigin }) },
    });

    const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
    const reasonOf = (err) => String((err && err.message) || err || '').trim();

    // One line above the parts that tells the person what became of a
    // change or a file, with a button when there is something to take back.
    function say(text, action) {
      const grid = document.getElementById('app-grid');
      if (!grid) return;
      let line = document.getElementById('app-status');
      if (!line) {
        line = document.createElement('div');
        line.id = 'app-status';
        line.setAttribute('role', 'status');
        line.setAttribute('style', 'display:flex;gap:12px;align-items:center;margin-bottom:12px;padding:8px 12px;' +
          'border:1px solid var(--app-border);border-radius:var(--app-radius);background:var(--app-card);' +
          'color:var(--app-ink);');
        grid.parentNode.insertBefore(line, grid);
      }
      line.textContent = '';
      line.hidden = !text;
      if (!text) return;
      const words = document.createElement('span');
      words.textContent = text;
      line.appendChild(words);
      if (!action) return;
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = action.label;
      button.setAttribute('style', 'height:28px;padding:0 12px;border-radius:var(--app-radius);cursor:pointer;' +
        'background:var(--app-card);color:var(--app-ink);border:1px solid var(--app-accent);');
      button.addEventListener('click', action.run);
      line.appendChild(button);
    }

    // The data the parts were drawn with last. Drawing them again while a
    // pointer button is held would put another control under the pointer,
    // and the press would click nothing: data that comes in meanwhile is
    // drawn once the button is let go, and a part's change, made from the
    // data it was drawn with, keeps what came in since.
    let drawnState = null;
    let drawings = 0;
    let pointerHeld = false;
    let drawAfterPress = false;
    window.addEventListener('pointerdown', () => { pointerHeld = true; }, true);
    const pressEnded = () => {
      pointerHeld = false;
      if (!drawAfterPress) return;
      drawAfterPress = false;
      // After the click that the press makes has landed.
      setTimeout(renderStandalone, 0);
    };
    window.addEventListener('pointerup', pressEnded, true);
    window.addEventListener('pointercancel', pressEnded, true);
    function partChanged(next) {
      const drawn = drawnState;
      if (drawn && drawn !== currentState && isObject(drawn) && isObject(next) && isObject(currentState)) {
        next = QuorvelToolPage.mergeData(drawn, next, currentState);
      }
      changeData(next);
    }

    // A change a part made: drawn at once, then kept. The page's saves run
    // one after another, as the main window's do: a change made while a
    // save is on its way goes out once that save's answer is in, from the
    // revision it answered, with what came in meanwhile. Sent from the
    // revision before, the row that save added (Add row's blank row) and
    // the same row typed into would be two rows added under one id, which
    // the store keeps both of. A save the store refused (made from a copy
    // older than the data as it is now) hands the page the data as it is
    // now; the page's change is put onto that and saved again, and what
    // could not be put there is said.
    let storedState = null; // the data as the store last handed it out
    // The data the page's changes not sent yet were made on: the page's
    // data itself when there are none.
    let unsentFrom = null;
    let saving = false;
    let sendAgain = false;
    let reapplied = 0;
    // The save on its way (or the last one), and once every save sent is
    // answered: the page's closing waits for that.
    let lastSave = Promise.resolve();
    async function savesSettled() {
      let seen;
      do {
        seen = lastSave;
        await seen.catch(() => {});
      } while (seen !== lastSave || saving || saveQueued);
    }

    function changeData(next) {
      if (!isObject(next)) return;
      currentState = next;
      renderStandalone();
      say('');
      saveLatest();
    }

    // Changes made together (what was typed in several fields, each made
    // as the page closes) go out in one save: the page may be gone before
    // a later save would follow the first one's answer.
    let saveQueued = false;
    function saveLatest() {
      if (saveQueued) return;
      saveQueued = true;
      queueMicrotask(() => {
        saveQueued = false;
        sendLatest();
      });
    }

    function sendLatest() {
      if (!window.AppAPI || typeof window.AppAPI.saveData !== 'function') return;
      if (saving) {
        sendAgain = true;
        return;
      }
      const base = storedState;
      const mine = currentState;
      const revision = QuorvelToolPage.revisionOf(base);
      saving = true;
      unsentFrom = mine;
      lastSave = window.AppAPI.saveData(revision && isObject(mine) ? Object.assign({}, mine, { [QuorvelToolPage.REVISION]: revision }) : mine)
        .then((answer) => {
          reapplied = 0;
          // A data file that could not be read was kept aside first: where.
          const kept = isObject(answer) ? answer.__kept_aside : null;
          if (isObject(kept) && kept.note) say(String(kept.note));
        }, (err) => saveFailed(err, base, mine))
        .finally(() => {
          saving = false;
          if (!sendAgain) return;
          sendAgain = false;
          saveLatest();
        });
    }

    // The data as the store hands it out (a save's answer, a write heard,
    // a refusal's data as it is now), with the page's changes not sent yet
    // over it.
    function takeStored(stored) {
      currentState = unsentFrom && currentState !== unsentFrom && isObject(currentState) && isObject(stored)
        ? QuorvelToolPage.mergeData(unsentFrom, currentState, stored) : stored;
      unsentFrom = stored;
      storedState = stored;
    }

    function saveFailed(err, base, mine) {
      const refused = QuorvelToolPage.isRefusal(err);
      if (!refused || reapplied >= QuorvelToolPage.REAPPLY_TRIES) {
        reapplied = 0;
        // The store's refusal says itself that nothing was saved.
        say(refused && reasonOf(err) ? reasonOf(err)
          : 'This change is not kept: ' + (reasonOf(err) || 'it could not be saved.'));
        return;
      }
      // The data as it is now, handed to the page already when the refusal
      // brought it (with the page's later changes over it).
      if (storedState === base) {
        say(reasonOf(err));
        return;
      }
      reapplied += 1;
      const bare = QuorvelToolPage.withoutReserved;
      const change = QuorvelToolPage.reapplyChange(bare(base), bare(mine), bare(currentState));
      if (!QuorvelToolPage.sameJson(change.data, bare(currentState))) {
        currentState = change.data;
        renderStandalone();
        sendAgain = true;
      }
      if (change.unsound.length) say(QuorvelToolPage.reapplyText(change));
    }

    // A text file as its text; any other (a PDF, a workbook, a picture) as
    // the data URL its readers take, whose head says what the bytes are.
    // A file's bytes as a data URL, texts too: the program's reader reads a
    // file as it is (its byte order mark, UTF-16, bytes that are no text).
    function readFile(file) {
      return new Promise((resolve, reject) => {
        const reader = new FileReader();
        reader.onload = () => resolve(String(reader.result || ''));
        reader.onerror = () => reject(reader.error);
        reader.readAsDataURL(file);
      });
    }

    // Files dropped on a part go to the tool as on the main window, and the
    // page says what each added (or why nothing); Undo takes a file's rows
    // back and keeps what came in from elsewhere.
    async function dropFiles(files) {
      if (!window.AppAPI || typeof window.AppAPI.ingestDrop !== 'function') return;
      for (const file of Array.from(files || [])) {
        let answer;
        try {
          answer = await window.AppAPI.ingestDrop(file.name, await readFile(file));
        } catch (err) {
          say(file.name + ' was not added: ' + (reasonOf(err) || 'it could not be read.'));
          continue;
        }
        const { added } = QuorvelToolPage.dropAnswer(answer);
        if (!added) {
          say(file.name + ' was read.');
          continue;
        }
        const ids = Array.isArray(added.ids) && !added.already && Number(added.rows) > 0 ? added.ids : [];
        const note = String(added.note || '') || file.name + ' was read.';
        say(note, ids.length ? { label: 'Undo', run: () => changeData(QuorvelToolPage.withoutRows(currentState, ids)) } : null);
      }
    }

    // The control (a button) that had the focus before a redraw, found
    // again after it by its part and its own marks. A field that had it is
    // kept by rememberFocus, with its caret and what was typed in it.
    function focusedControl(grid) {
      const el = document.activeElement;
      const card = el && grid.contains(el) ? el.closest('[data-part-id]') : null;
      if (!card) return null;
      const marks = Array.from(el.attributes).filter((a) => a.name.startsWith('data-') && !a.name.endsWith('-text'));
      return { part: card.getAttribute('data-part-id'), tag: el.tagName, marks: marks.map((a) => [a.name, a.value]) };
    }

    function refocus(grid, was) {
      if (!was || !was.marks.length) return;
      // A part that gave the focus away while it was drawn (Add row to the
      // new row's first cell) has said where it goes.
      const now = document.activeElement;
      if (now && now !== document.body && grid.contains(now)) return;
      for (const card of grid.querySelectorAll('[data-part-id]')) {
        if (card.getAttribute('data-part-id') !== was.part) continue;
        for (const el of card.querySelectorAll(was.tag)) {
          if (was.marks.every(([name, value]) => el.getAttribute(name) === value)) {
            el.focus();
            return;
          }
        }
      }
    }

    function renderStandalone() {
      const grid = document.getElementById('app-grid');
      if (!grid) return;
      const round = ++drawings;
      const field = QuorvelToolPage.rememberFocus(grid);
      const control = field ? null : focusedControl(grid);
      grid.style.minHeight = grid.offsetHeight + 'px';
      grid.innerHTML = '';

      const bp = isObject(currentBlueprint) ? currentBlueprint : {};
      const pages = Array.isArray(bp.pages) ? bp.pages : [];
      const pageIds = pages.map((p) => (p && p.id !== undefined && p.id !== null ? String(p.id) : ''));
      const firstPage = pageIds.length ? pageIds[0] : '';
      if (!pageIds.includes(currentPage)) currentPage = firstPage;

      let tabs = document.getElementById('app-pages');
      if (pages.length > 1) {
        if (!tabs) {
          tabs = document.createElement('div');
          tabs.id = 'app-pages';
          tabs.setAttribute('style', 'display:flex;gap:4px;flex-wrap:wrap;margin-bottom:12px;');
          grid.parentNode.insertBefore(tabs, grid);
        }
        tabs.innerHTML = '';
        pages.forEach((p, i) => {
          const on = pageIds[i] === currentPage;
          const b = document.createElement('button');
          b.type = 'button';
          b.setAttribute('data-page', pageIds[i]);
          b.textContent = p && p.title !== undefined && p.title !== null ? String(p.title) : pageIds[i];
          b.setAttribute('style', 'height:32px;padding:0 12px;border-radius:var(--app-radius);' +
            'background:var(--app-card);color:var(--app-ink);cursor:pointer;' +
            'border:1px solid ' + (on ? 'var(--app-accent)' : 'var(--app-border)') + ';' +
            'font-weight:' + (on ? '600' : '400') + ';');
          b.addEventListener('click', () => { currentPage = pageIds[i]; renderStandalone(); });
          tabs.appendChild(b);
        });
      } else if (tabs) {
        tabs.remove();
      }

      const widgets = (Array.isArray(bp.widgets) ? bp.widgets : []).filter(isObject);
      // Daily and yearly columns start again on a new day or year, as in the
      // main window before it draws the tool.
      const reset = QuorvelToolPage.resetPeriodicColumns(isObject(currentState) ? currentState : {}, widgets);
      if (reset.changed) {
        currentState = reset.data;
        saveLatest();
      }
      const data = isObject(currentState) ? currentState : {};
      const drawing = currentState;

      for (const w of widgets) {
        const props = isObject(w.props) ? w.props : {};
        if (pages.length > 1) {
          const named = props.page !== undefined && props.page !== null ? String(props.page) : '';
          const onPage = pageIds.includes(named) ? named : firstPage;
          if (onPage !== currentPage) continue;
        }
        const card = document.createElement('section');
        card.className = 'card';
        card.setAttribute('data-part-id', String(w.id === undefined || w.id === null ? '' : w.id));
        // The card sits where it sits on the main window's grid.
        const place = QuorvelToolPage.partPlacement(w);
        card.style.gridColumn = place.column;
        card.style.gridRow = place.row;
        grid.appendChild(card);
        if (QuorvelToolPage.partShowsTitle(w)) {
          card.innerHTML = '<div class="card-title">' + esc(w.title) + '</div>';
        }
        const body = document.createElement('div');
        body.className = 'card-body';
        card.appendChild(body);
        // The main window's drawing of the part: the same figures, columns
        // and forms, and the same way back for what the part changes.
        try {
          QuorvelToolPage.drawPart(body, w, {
            appId: window.AppAPI ? window.AppAPI.appId : '',
            appTitle: typeof bp.title === 'string' ? bp.title : '',
            data: data,
            parts: widgets,
            onMutateState: partChanged,
            onDropFilesIntoApp: dropFiles,
          });
        } catch (err) {
          console.error('A part could not be drawn', err);
          body.textContent = 'This part could not be drawn.';
        }
      }

      grid.style.minHeight = '';
      if (field) QuorvelToolPage.restoreFocus(grid, field);
      else refocus(grid, control);
      // What was typed in a field that is not drawn again is kept by its
      // part as a change of the data it was drawn with, so that data counts
      // as drawn until here; such a change draws the page again, and that
      // drawing's data stands.
      if (round === drawings) drawnState = drawing;
    }

    document.addEventListener('DOMContentLoaded', async () => {
      try {
        if (window.AppAPI) {
          const loaded = await window.AppAPI.loadData();
          takeStored(loaded || {});
          // What a drop's answer says of the drop is no part of the data.
          window.AppAPI.onStateUpdated((next) => {
            takeStored(QuorvelToolPage.dropAnswer(next).data || {});
            if (pointerHeld) drawAfterPress = true;
            else renderStandalone();
          });
        }
      } catch (e) {
        // Data the bridge holds and answered it cannot give (a data file
        // that cannot be read, a store that failed) is not drawn as no
        // data: a change would be saved in its place. Without a bridge, or
        // without the tool, the page still shows its parts.
        if (e && (e.status === 422 || e.status >= 500)) {
          const why = reasonOf(e);
          say('This tool cannot be shown. ' + why + (/[.!?]$/.test(why) ? '' : '.'));
          return;
        }
      }
      renderStandalone();
      // What is typed in a cell is saved as the page is hidden or closed,
      // as in the main window.
      const grid = document.getElementById('app-grid');
      if (grid) QuorvelToolPage.saveTypingOnLeave(grid, savesSettled);
    });
