
    let currentPage = '';

    function renderStandalone() {
      const grid = document.getElementById('app-grid');
      if (!grid) return;
      grid.style.minHeight = grid.offsetHeight + 'px';
      grid.innerHTML = '';

      const bp = currentBlueprint && typeof currentBlueprint === 'object' ? currentBlueprint : {};
      const state = currentState && typeof currentState === 'object' ? currentState : {};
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

      const text = (v) => (typeof v === 'string' || typeof v === 'number' ? String(v) : '');
      const firstText = (...vals) => {
        for (const v of vals) { const t = text(v); if (t !== '') return t; }
        return '';
      };
      const pick = (r, keys) => {
        if (!r || typeof r !== 'object') return '';
        for (const k of keys) { const t = text(r[k]); if (t !== '') return t; }
        return '';
      };
      const positiveFigures = (rows) => {
        const nums = rows.map(extractNum).filter((n) => Number.isFinite(n) && n > 0);
        const sum = nums.reduce((a, b) => a + b, 0);
        return {
          sum: sum,
          avg: nums.length ? sum / nums.length : 0,
          max: nums.length ? nums.reduce((a, b) => (b > a ? b : a)) : 0,
        };
      };
      const mono = 'font-family:ui-monospace, SFMono-Regular, Menlo, Consolas, monospace;';
      const countOf = (n, one, many) => n + ' ' + (n === 1 ? one : many);

      const widgets = Array.isArray(bp.widgets) ? bp.widgets : [];
      // The list the tool is about, for a banner's count: the list of its
      // first table, else the first list a part is bound to, else the first
      // usual list that holds rows.
      const isList = (k) => typeof k === 'string' && k !== '' && Array.isArray(state[k]);
      const listParts = widgets.filter((w) => w && typeof w === 'object' && isList(w.binding_key));
      const tablePart = listParts.find((w) => w.widget_type === 'data.grid');
      const usual = ['expenses', 'activities', 'records', 'items'];
      const mainList = tablePart ? tablePart.binding_key : listParts.length ? listParts[0].binding_key
        : usual.find((k) => isList(k) && state[k].length) || usual.find(isList) || null;
      const mainRows = mainList ? state[mainList] : [];
      // What a part bound to a single value shows of it.
      const valueText = (v) => {
        if (Array.isArray(v)) return countOf(v.length, 'row', 'rows');
        if (typeof v === 'number' && Number.isFinite(v)) return v.toLocaleString();
        if (typeof v === 'boolean') return v ? 'Yes' : 'No';
        return text(v);
      };

      for (const w of widgets) {
        if (!w || typeof w !== 'object') continue;
        const props = w.props && typeof w.props === 'object' ? w.props : {};
        if (pages.length > 1) {
          const named = props.page !== undefined && props.page !== null ? String(props.page) : '';
          const onPage = pageIds.includes(named) ? named : firstPage;
          if (onPage !== currentPage) continue;
        }
        const card = document.createElement('section');
        card.className = 'card';
        const g = w.grid && typeof w.grid === 'object' ? w.grid : {};
        const col = Number(g.col) > 0 ? Math.floor(Number(g.col)) : 1;
        const span = Math.min(12, Number(g.col_span) > 0 ? Math.floor(Number(g.col_span)) : 12);
        card.style.gridColumn = col + ' / span ' + span;
        grid.appendChild(card);

        const kind = typeof w.widget_type === 'string' ? w.widget_type : '';
        const title = text(w.title);
        const key = w.binding_key;
        const rows = getRows(key);
        const head = '<div class="card-title">' + esc(title) + '</div>';

        if (kind.startsWith('ext.')) {
          card.innerHTML = head;
          const frame = document.createElement('iframe');
          frame.setAttribute('sandbox', 'allow-scripts');
          frame.setAttribute('referrerpolicy', 'no-referrer');
          frame.setAttribute('title', title);
          frame.setAttribute('style', 'width:100%;height:180px;border:0;display:block;');
          const send = () => {
            if (!frame.contentWindow) return;
            const cs = getComputedStyle(document.documentElement);
            const v = (name) => cs.getPropertyValue(name).trim();
            frame.contentWindow.postMessage({
              type: 'quorvel:data',
              title: title,
              rows: rows.slice(0, 500),
              theme: { accent: v('--app-accent'), ink: v('--app-ink'), muted: v('--app-muted'),
                       card: v('--app-card'), font: v('--app-font') },
            }, '*');
          };
          const onMessage = (ev) => {
            if (!frame.isConnected) { window.removeEventListener('message', onMessage); return; }
            if (!frame.contentWindow || ev.source !== frame.contentWindow) return;
            const d = ev.data;
            if (!d || typeof d !== 'object') return;
            if (d.type === 'quorvel:ready') {
              send();
            } else if (d.type === 'quorvel:height') {
              const h = Number(d.height);
              if (Number.isFinite(h)) frame.style.height = Math.min(800, Math.max(60, Math.round(h))) + 'px';
            }
          };
          window.addEventListener('message', onMessage);
          frame.addEventListener('load', send);
          frame.setAttribute('src', '/ext/' + encodeURIComponent(kind));
          card.appendChild(frame);
        } else if (kind === 'text.banner' || kind === 'text.heading') {
          const sub = firstText(key !== undefined && key !== null ? state[key] : undefined, props.subtitle, bp.description);
          card.innerHTML = '<div style="display:flex;justify-content:space-between;align-items:flex-start;gap:12px;">' +
            '<div><h2 style="margin:0;font-size:19px;">' + esc(title) + '</h2>' +
            '<div style="color:var(--app-muted);font-size:13px;">' + esc(sub) + '</div></div>' +
            '<span class="badge">' + countOf(mainRows.length, 'row', 'rows') + '</span></div>';
        } else if (kind === 'text.callout' || kind === 'text.markdown') {
          const own = key !== undefined && key !== null ? state[key] : undefined;
          const body = typeof own === 'string' && own !== '' ? own
            : (firstText(props.text, props.markdown) || 'Double-click in Draft mode to edit notice text.');
          card.style.borderLeft = '4px solid var(--app-accent)';
          card.innerHTML = '<div class="card-title" style="color:var(--app-accent);">' + esc(title) + '</div>' +
            '<div style="font-size:13px;line-height:1.5;">' + esc(body) + '</div>';
        } else if (kind === 'viz.metric' || kind === 'action.formula' || kind === 'viz.gauge' || kind === 'viz.bullet') {
          const formula = typeof w.formula === 'string' ? w.formula : '';
          const value = evalFormula(formula, key);
          const shown = formula.toUpperCase().includes('COUNT(') ? String(value) : fmtAud(value);
          card.innerHTML = head + '<div class="metric-val">' + esc(shown) + '</div>';
        } else if (kind === 'text.stat_ribbon') {
          const f = positiveFigures(rows);
          const cell = (label, value, accent) => '<div><div style="color:var(--app-muted);font-size:10px;">' + label +
            '</div><div style="font-weight:700;font-size:15px;' + (accent ? 'color:var(--app-accent);' : '') + '">' +
            esc(value) + '</div></div>';
          card.innerHTML = head + '<div style="display:grid;grid-template-columns:repeat(4, minmax(0, 1fr));gap:8px 12px;">' +
            cell('RECORDS', String(rows.length), false) + cell('TOTAL SUM', fmtAud(f.sum), true) +
            cell('AVERAGE', fmtAud(f.avg), false) + cell('PEAK ITEM', fmtAud(f.max), false) + '</div>';
        } else if (kind === 'text.kpi_callout') {
          const f = positiveFigures(rows);
          card.style.borderLeft = '4px solid var(--app-accent)';
          card.innerHTML = head + '<div>' + `Across <strong>${countOf(rows.length, 'record', 'records')}</strong>, total volume stands at ` +
            '<strong style="color:var(--app-accent);">' + esc(fmtAud(f.sum)) + '</strong>' +
            ` (average <strong>${esc(fmtAud(f.avg))}</strong>, peak <strong>${esc(fmtAud(f.max))}</strong>).` + '</div>';
        } else if (kind === 'viz.pareto') {
          card.innerHTML = head + paretoChartHtml(rows, chartWidth(card));
        } else if (kind === 'viz.sankey_flow') {
          card.innerHTML = head + flowChartHtml(rows, chartWidth(card));
        } else if (kind === 'action.whatif_scenario_matrix') {
          card.innerHTML = head + scenarioMatrixHtml(rows);
        } else if (['viz.bar', 'viz.donut', 'viz.funnel', 'viz.waterfall', 'viz.radar'].includes(kind)) {
          if (!rows.length) {
            card.innerHTML = head + '<div style="color:var(--app-muted);font-size:12.5px;">No data yet.</div>';
          } else {
            const groups = new Map();
            for (const r of rows) {
              let label = 'General';
              if (r && typeof r === 'object') {
                for (const k of ['category', 'location', 'status', 'vendor', 'title']) {
                  const v = r[k];
                  if (v !== undefined && v !== null && v !== '' && v !== 0 && v !== false) { label = String(v); break; }
                }
              }
              groups.set(label, (groups.get(label) || 0) + extractNum(r));
            }
            const top = Array.from(groups).sort((a, b) => b[1] - a[1]).slice(0, 6);
            const largest = Math.max(1, top[0][1]);
            card.innerHTML = head + top.map(([label, total]) => {
              const pct = Math.max(0, Math.min(100, Math.round(total / largest * 100)));
              return '<div style="display:flex;flex-direction:column;gap:4px;">' +
                '<div style="display:flex;justify-content:space-between;gap:8px;font-size:12.5px;"><span>' + esc(label) +
                '</span><span>' + esc(fmtAud(total)) + '</span></div>' +
                '<div style="height:6px;border-radius:999px;background:var(--app-border);overflow:hidden;">' +
                '<div style="height:100%;border-radius:999px;background:var(--app-accent);width:' + pct + '%;"></div></div></div>';
            }).join('');
          }
        } else if (['data.timeline', 'data.checklist', 'data.calendar_month', 'data.kanbantable_split', 'data.gantt'].includes(kind)) {
          const lines = rows.map((r) => {
            const n = extractNum(r);
            const right = n !== 0 ? fmtAud(n) : pick(r, ['location', 'status']);
            return '<div style="display:flex;justify-content:space-between;gap:8px;padding:6px 8px;border:1px solid var(--app-border);border-radius:6px;font-size:13px;">' +
              '<span><strong>' + esc(pick(r, ['day', 'date'])) + '</strong> ' + esc(pick(r, ['title', 'vendor', 'category']) || 'Item') +
              '</span><span style="color:var(--app-accent);' + mono + '">' + esc(right) + '</span></div>';
          }).join('');
          card.innerHTML = '<div class="card-title">' + esc(title + ' (' + rows.length + ')') + '</div>' +
            '<div style="max-height:260px;overflow-y:auto;display:flex;flex-direction:column;gap:4px;">' +
            (rows.length ? lines : '<div style="color:var(--app-muted);font-size:12.5px;">No items yet.</div>') + '</div>';
        } else if (kind === 'data.grid' || kind === 'data.pivot') {
          const first = rows[0];
          const cols = !rows.length ? ['date', 'vendor', 'category', 'amount', 'notes']
            : (first && typeof first === 'object' && !Array.isArray(first)
              ? Object.keys(first).filter((k) => k !== 'id' && k !== 'lat' && k !== 'lng' && k !== 'tz') : []);
          const cellText = (v) => (v === undefined || v === null ? '' : typeof v === 'object' ? JSON.stringify(v) : String(v));
          const body = rows.length
            ? rows.map((r) => '<tr>' + cols.map((c) => '<td>' + esc(cellText(r && typeof r === 'object' ? r[c] : undefined)) + '</td>').join('') + '</tr>').join('')
            : '<tr><td colspan="' + cols.length + '" style="color:var(--app-muted);">No records yet.</td></tr>';
          card.innerHTML = '<div style="display:flex;justify-content:space-between;align-items:center;gap:8px;">' +
            '<div class="card-title">' + esc(title + ' (' + rows.length + ')') + '</div>' +
            '<button type="button" class="btn" data-add-row="' + esc(text(key)) + '">+ Add Row</button></div>' +
            '<div style="overflow:auto;max-height:360px;"><table><thead><tr>' +
            cols.map((c) => '<th>' + esc(c) + '</th>').join('') + '</tr></thead><tbody>' + body + '</tbody></table></div>';
        } else {
          // A kind this page does not draw shows what it is bound to: the
          // rows of its list, or its value.
          const own = key !== undefined && key !== null ? state[key] : undefined;
          const shown = own === undefined || own === null ? countOf(rows.length, 'row', 'rows') : valueText(own);
          card.innerHTML = head + '<div style="color:var(--app-muted);font-size:13px;">' +
            esc(shown || 'Open the tool in Quorvel to use this part.') + '</div>';
        }
      }

      grid.style.minHeight = '';

      grid.querySelectorAll('[data-add-row]').forEach((el) => {
        el.addEventListener('click', async () => {
          const key = el.getAttribute('data-add-row') || 'expenses';
          // A list held as the whole state has no member to append to.
          if (!currentState || typeof currentState !== 'object' || Array.isArray(currentState)) return;
          const list = Array.isArray(currentState[key]) ? currentState[key].slice() : [];
          // An id of its own lets the store merge this row with rows added
          // elsewhere meanwhile.
          list.push({ id: freshRowId(list), date: new Date().toISOString().slice(0, 10), vendor: 'New Item',
            category: 'General', amount: 0, notes: '' });
          currentState = Object.assign({}, currentState, { [key]: list });
          if (window.AppAPI && typeof window.AppAPI.saveData === 'function') {
            try { await window.AppAPI.saveData(currentState); } catch (e) { return; }
          }
          renderStandalone();
        });
      });
    }

    document.addEventListener('DOMContentLoaded', async () => {
      try {
        if (window.AppAPI) {
          const loaded = await window.AppAPI.loadData();
          currentState = loaded || {};
          window.AppAPI.onStateUpdated((next) => { currentState = next || {}; renderStandalone(); });
        }
      } catch (e) {
        // The page still shows its parts without data.
      }
      renderStandalone();
    });

    (function () {
      const grid = document.getElementById('app-grid');
      let lastWidth = 0;
      let pending = null;
      const check = () => {
        const width = grid ? grid.clientWidth : 0;
        if (width === 0 || Math.abs(width - lastWidth) < 2) return;
        lastWidth = width;
        if (pending !== null) clearTimeout(pending);
        pending = setTimeout(() => { pending = null; renderStandalone(); }, 120);
      };
      if (typeof ResizeObserver !== 'undefined' && grid) {
        new ResizeObserver(check).observe(grid);
      } else {
        window.addEventListener('resize', check);
      }
    })();
