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

    // A row id that no row of the list has: clock digits and a random tail.
    function freshRowId(rows) {
      const taken = new Set((Array.isArray(rows) ? rows : [])
        .map((r) => (r && typeof r === 'object' && r.id !== undefined && r.id !== null ? String(r.id) : '')));
      for (;;) {
        const id = 'row-' + Date.now().toString(36) + '-' + Math.random().toString(36).slice(2, 7);
        if (!taken.has(id)) return id;
      }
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

    // A part's figure: with a formula, worked out by the formula language as
    // the tool's stored figures are, each list it names read from the data
    // (the part's own rows when the data has no such list); 0 when it has no
    // value. Without one, the sum of the part's rows.
    function evalFormula(formula, key) {
      const rows = getRows(key);
      if (!formula) return rows.map(extractNum).filter(Number.isFinite).reduce((a, b) => a + b, 0);
      const st = currentState && typeof currentState === 'object' ? currentState : {};
      const value = QuorvelFormula.evaluateDataFormula(String(formula), (list) => (Array.isArray(st[list]) ? st[list] : rows));
      return value === null ? 0 : value;
    }

    function fmtAud(v) {
      const n = Number(v === undefined || v === null ? 0 : v);
      return '$' + n.toLocaleString(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
    }

