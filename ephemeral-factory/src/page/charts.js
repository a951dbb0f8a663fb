    function chartWidth(card) {
      const w = (card && card.clientWidth ? card.clientWidth : 0) - 32;
      return w > 0 ? Math.max(220, Math.floor(w)) : 480;
    }

    function groupTotals(rows, keys, fallback) {
      const sums = new Map();
      let total = 0;
      for (const r of Array.isArray(rows) ? rows : []) {
        let label = fallback;
        if (r && typeof r === 'object') {
          for (const k of keys) {
            if (r[k] !== undefined && r[k] !== null) { label = String(r[k]); break; }
          }
        }
        const n = extractNum(r);
        sums.set(label, (sums.get(label) || 0) + n);
        total += n;
      }
      const items = Array.from(sums, ([label, sum]) => ({ label: label, sum: sum }));
      items.sort((a, b) => b.sum - a.sum);
      return { items: items, total: total };
    }

    function fitText(s, maxPx, pxPerChar) {
      const chars = Array.from(String(s === undefined || s === null ? '' : s));
      const most = Math.max(3, Math.floor(maxPx / (pxPerChar || 6.2)));
      return chars.length > most ? chars.slice(0, most - 1).join('') + '\u2026' : chars.join('');
    }

    function px(n) {
      return String(Math.round(n * 10) / 10);
    }

    function chartTable(heads, lines) {
      return '<details class="ch-table"><summary>Show as table</summary><div class="ch-table-scroll"><table><thead><tr>' +
        heads.map((h, i) => '<th' + (i > 0 ? ' class="num"' : '') + '>' + esc(h) + '</th>').join('') +
        '</tr></thead><tbody>' +
        lines.map((cells) => '<tr>' + cells.map((c, i) => '<td' + (i > 0 ? ' class="num"' : '') + '>' + esc(c) + '</td>').join('') + '</tr>').join('') +
        '</tbody></table></div></details>';
    }

    function paretoChartHtml(rows, width) {
      const grouped = groupTotals(rows, ['category', 'vendor', 'location'], 'Category');
      const sorted = grouped.items;
      const total = grouped.total;
      if (!sorted.length || !(total > 0)) {
        return '<div class="ch-empty">Add records to compute the 80/20 Pareto curve.</div>';
      }
      let running = 0;
      const items = sorted.slice(0, 5).map((it) => {
        running += it.sum;
        return {
          label: it.label,
          sum: it.sum,
          share: Math.round(it.sum / total * 100),
          cumulative: Math.min(100, Math.round(running / total * 100)),
        };
      });
      let topDrivers = 0;
      items.forEach((it, i) => { if (i === 0 || it.cumulative <= 85) topDrivers += 1; });
      const more = sorted.length > 5 ? ` Showing the top ${items.length} of ${sorted.length}.` : '';

      const padL = 36, padR = 10, padT = 20, plotH = 132, height = 174;
      const n = items.length;
      const slot = (width - 46) / n;
      const barW = Math.min(24, slot * 0.5);
      const y = (p) => padT + plotH * (1 - Math.max(0, Math.min(100, p)) / 100);
      const base = y(0);
      let svg = '';
      for (const p of [0, 25, 50, 75, 100]) {
        svg += `<line class="ch-grid" x1="${padL}" x2="${px(width - padR)}" y1="${px(y(p))}" y2="${px(y(p))}"></line>`;
      }
      for (const p of [0, 50, 100]) {
        svg += `<text x="30" y="${px(y(p) + 4)}" text-anchor="end">${p}%</text>`;
      }
      const points = items.map((it, i) => ({ x: padL + slot * i + slot / 2, y: y(it.cumulative) }));
      items.forEach((it, i) => {
        const top = y(it.share);
        const h = base - top;
        const x = padL + slot * i + (slot - barW) / 2;
        const r = Math.max(0, Math.min(4, h, barW / 2));
        svg += `<path class="ch-bar" d="M${px(x)},${px(base)} L${px(x)},${px(top + r)} ` +
          `A${px(r)},${px(r)} 0 0 1 ${px(x + r)},${px(top)} L${px(x + barW - r)},${px(top)} ` +
          `A${px(r)},${px(r)} 0 0 1 ${px(x + barW)},${px(top + r)} L${px(x + barW)},${px(base)} Z"></path>`;
      });
      if (n >= 2) {
        svg += '<polyline class="ch-line" points="' + points.map((p) => px(p.x) + ',' + px(p.y)).join(' ') + '"></polyline>';
      }
      points.forEach((p) => { svg += `<circle class="ch-dot" cx="${px(p.x)}" cy="${px(p.y)}" r="4"></circle>`; });
      const valueLabel = (i, anchor, dx) =>
        `<text class="ch-val" x="${px(points[i].x + dx)}" y="${px(points[i].y - 9)}" text-anchor="${anchor}">${items[i].cumulative}%</text>`;
      if (n >= 2) {
        svg += valueLabel(0, 'end', 3) + valueLabel(n - 1, 'middle', 0);
      } else {
        svg += valueLabel(0, 'middle', 0);
      }
      items.forEach((it, i) => {
        svg += `<text x="${px(points[i].x)}" y="${height - 6}" text-anchor="middle">${esc(fitText(it.label, slot - 6))}</text>`;
      });
      items.forEach((it, i) => {
        const tip = `${it.label}: ${fmtAud(it.sum)} (${it.share}% of total, cumulative ${it.cumulative}%)`;
        svg += `<rect class="ch-hit" x="${px(padL + slot * i)}" y="${padT}" width="${px(slot)}" height="${plotH}"><title>${esc(tip)}</title></rect>`;
      });

      return `<div class="ch-head"><span>Top <strong>${topDrivers}</strong> driver(s) account for ~80% of volume.${more}</span>` +
        `<span class="ch-mono"><strong>Total: ${esc(fmtAud(total))}</strong></span></div>` +
        `<svg class="ch-svg" data-chart="pareto" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}" role="img" ` +
        `aria-label="Pareto chart: share of total by category with cumulative share">${svg}</svg>` +
        '<div class="ch-legend"><span class="ch-key"><span class="ch-swatch"></span>Share of total</span>' +
        '<span class="ch-key"><span class="ch-linekey"></span>Cumulative share</span></div>' +
        chartTable(['Category', 'Amount', 'Share', 'Cumulative'],
          items.map((it) => [it.label, fmtAud(it.sum), it.share + '%', it.cumulative + '%']));
    }

    function flowChartHtml(rows, width) {
      const grouped = groupTotals(rows, ['category', 'location', 'vendor'], 'Stream');
      const positive = grouped.items.filter((it) => it.sum > 0);
      if (!positive.length) return '<div class="ch-empty">No flow streams yet.</div>';
      const pool = positive.reduce((a, it) => a + it.sum, 0);
      const streams = positive.slice(0, 4).map((it) => ({ name: it.label, sum: it.sum }));
      if (positive.length > 4) {
        const rest = positive.slice(4);
        streams.push({ name: `Other (${rest.length} more)`, sum: rest.reduce((a, it) => a + it.sum, 0) });
      }
      const nodeW = 8, srcGap = 2, tgtGap = 8, minSlot = 30, flowH = 112, padV = 4;
      const n = streams.length;
      const labelW = Math.min(220, Math.max(132, Math.round(width * 0.45)));
      const targetX = Math.max(48, width - labelW - 16);
      for (const s of streams) {
        s.thick = Math.max(2, s.sum / pool * (flowH - srcGap * (n - 1)));
        s.slot = Math.max(s.thick, minSlot);
        s.pct = Math.round(s.sum / pool * 100);
      }
      const srcStack = streams.reduce((a, s) => a + s.thick, 0) + srcGap * (n - 1);
      const tgtStack = streams.reduce((a, s) => a + s.slot, 0) + tgtGap * (n - 1);
      const height = Math.max(srcStack, tgtStack) + padV * 2;
      let sy = (height - srcStack) / 2;
      let ty = (height - tgtStack) / 2;
      const x0 = nodeW, x1 = targetX, mx = (x0 + x1) / 2;
      const labelX = targetX + nodeW + 8;
      let svg = '';
      for (const s of streams) {
        const t0 = ty + (s.slot - s.thick) / 2;
        const mid = ty + s.slot / 2;
        const tip = `${s.name}: ${fmtAud(s.sum)} (${s.pct}% of the pool)`;
        svg += `<path class="ch-ribbon" d="M${px(x0)},${px(sy)} C${px(mx)},${px(sy)} ${px(mx)},${px(t0)} ${px(x1)},${px(t0)} ` +
          `L${px(x1)},${px(t0 + s.thick)} C${px(mx)},${px(t0 + s.thick)} ${px(mx)},${px(sy + s.thick)} ${px(x0)},${px(sy + s.thick)} Z">` +
          `<title>${esc(tip)}</title></path>`;
        svg += `<rect class="ch-bar" x="0" y="${px(sy)}" width="${nodeW}" height="${px(s.thick)}" rx="1"></rect>`;
        svg += `<rect class="ch-bar" x="${px(targetX)}" y="${px(t0)}" width="${nodeW}" height="${px(s.thick)}" rx="1"></rect>`;
        svg += `<text class="ch-name" x="${px(labelX)}" y="${px(mid - 2)}">${esc(fitText(s.name, width - labelX, 6.6))}</text>`;
        svg += `<text class="ch-mono" x="${px(labelX)}" y="${px(mid + 12)}">${esc(fmtAud(s.sum) + ' \u00b7 ' + s.pct + '%')}</text>`;
        sy += s.thick + srcGap;
        ty += s.slot + tgtGap;
      }
      const count = Array.isArray(rows) ? rows.length : 0;
      return `<div class="ch-head"><span>Source pool · ${count} ${count === 1 ? 'item' : 'items'}</span>` +
        `<span class="ch-mono"><strong>${esc(fmtAud(grouped.total))}</strong></span></div>` +
        `<svg class="ch-svg" data-chart="flow" width="${width}" height="${px(height)}" viewBox="0 0 ${width} ${px(height)}" role="img" ` +
        `aria-label="Allocation flow from the source pool to each stream">${svg}</svg>` +
        chartTable(['Stream', 'Amount', 'Share'], streams.map((s) => [s.name, fmtAud(s.sum), s.pct + '%']));
    }

    function scenarioMatrixHtml(rows) {
      let base = (Array.isArray(rows) ? rows : []).reduce((a, r) => a + extractNum(r), 0);
      if (base === 0) base = 2500;
      const scenarios = [
        ['Lean (-15%)', 0.85, 'Value-engineered scope'],
        ['Baseline (100%)', 1.0, 'Current committed ledger'],
        ['Buffered (+20%)', 1.2, 'Includes 20% contingency'],
      ];
      const largest = Math.max(...scenarios.map((s) => s[1]));
      return '<div class="ch-scen">' + scenarios.map(([name, mult, note], i) => {
        const value = base * mult;
        const fill = base > 0 ? Math.round(mult / largest * 1000) / 10 : 0;
        return `<div class="ch-scen-tile${i === 1 ? ' is-base' : ''}">` +
          `<div class="ch-scen-name">${esc(name)}</div>` +
          `<div class="ch-scen-val ch-mono">${esc(fmtAud(value))}</div>` +
          `<svg class="ch-meter" data-chart="scenario" width="100%" height="6" role="img" aria-label="${esc(name)} is ${fill}% of the largest scenario">` +
          `<rect class="ch-track" x="0" y="0" width="100%" height="6" rx="3"></rect>` +
          `<rect class="ch-bar" x="0" y="0" width="${fill}%" height="6" rx="3"></rect></svg>` +
          `<div class="ch-scen-sub ch-mono">GST: ${esc(fmtAud(value / 11))}</div>` +
          `<div class="ch-scen-sub">${esc(note)}</div></div>`;
      }).join('') + '</div>';
    }
