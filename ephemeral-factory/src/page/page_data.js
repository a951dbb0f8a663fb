    let currentBlueprint = INITIAL_BLUEPRINT;
    let currentState = {};

    function esc(s) {
      return String(s === undefined || s === null ? '' : s)
        .replace(/&/g, '&amp;')
        .replace(/</g, '&lt;')
        .replace(/>/g, '&gt;')
        .replace(/"/g, '&quot;');
    }

    function getRows(key) {
      const st = currentState && typeof currentState === 'object' ? currentState : {};
      if (key !== undefined && key !== null && Array.isArray(st[key])) return st[key];
      for (const k of ['expenses', 'activities', 'records', 'items']) {
        if (Array.isArray(st[k])) return st[k];
      }
      return [];
    }

    function extractNum(r) {
      if (!r || typeof r !== 'object' || Array.isArray(r)) return 0;
      const keys = Object.keys(r);
      for (const name of ['amount', 'cost', 'value', 'price', 'total', 'watts', 'budget', 'score', 'rate']) {
        for (const k of keys) {
          if (k.toLowerCase() !== name) continue;
          const n = Number(r[k]);
          if (Number.isFinite(n)) return n;
        }
      }
      for (const k of keys) {
        if (k === 'id' || k === 'day_num' || k === 'lat' || k === 'lng') continue;
        const v = r[k];
        if (typeof v === 'number' && Number.isFinite(v)) return v;
      }
      return 0;
    }

    function evalFormula(formula, key) {
      const rows = getRows(key);
      const nums = rows.map(extractNum).filter(Number.isFinite);
      const sum = nums.reduce((a, b) => a + b, 0);
      if (!formula) return sum;
      const f = String(formula).toUpperCase();
      if (f.includes('COUNT(')) return rows.length;
      if (f.includes('AVG(')) return nums.length ? sum / nums.length : 0;
      if (f.includes('MAX(')) return nums.length ? nums.reduce((a, b) => (b > a ? b : a)) : 0;
      if (f.includes('MIN(')) return nums.length ? nums.reduce((a, b) => (b < a ? b : a)) : 0;
      if (f.includes('/ 11') || f.includes('GST')) return sum / 11;
      if (f.includes('* 0.1')) return sum * 0.1;
      return sum;
    }

    function fmtAud(v) {
      const n = Number(v === undefined || v === null ? 0 : v);
      return '$' + n.toLocaleString(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
    }

