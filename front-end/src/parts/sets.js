// The ready-made sets of parts, kept as data: each set has an id, a name, a
// summary and its parts in order, each with its kind, title, binding key,
// cell on the 12-column grid and, where it needs them, props, a note and a
// formula. The editor lays a set out below the parts already there.

function part(kind, title, bindingKey, [col, row, colSpan, rowSpan], extra = {}) {
  return Object.freeze({
    kind,
    title,
    title_locked: extra.title_locked ?? true,
    binding_key: bindingKey,
    cell: Object.freeze({ col, row, col_span: colSpan, row_span: rowSpan }),
    ...(extra.note ? { note: extra.note } : {}),
    ...(extra.props ? { props: Object.freeze(extra.props) } : {}),
    ...(extra.formula ? { formula: extra.formula } : {}),
  });
}

function set(id, name, summary, parts) {
  return Object.freeze({ id, name, summary, parts: Object.freeze(parts) });
}

const LEDGER_COLUMNS = {
  columns: ['date', 'vendor', 'category', 'amount', 'notes'], money_columns: ['amount'], date_columns: ['date'],
};

export const READY_MADE_SETS = Object.freeze([
  set('pack-invoice-gst', 'Invoice ledger',
    'Invoices with their totals and the GST in them, and a place to drop new ones.', [
      part('text.heading', 'Invoices and GST', 'section_subtitle', [1, 1, 12, 1], { props: { subtitle: 'Every invoice, its total and the GST it holds.' } }),
      part('viz.metric', 'Total spent', 'total_spend', [1, 2, 4, 1], { formula: 'SUM(expenses.amount)' }),
      part('viz.metric', 'GST included', 'gst_total', [5, 2, 4, 1], { formula: 'SUM(expenses.amount) / 11', note: 'One eleventh of the total.' }),
      part('media.dropzone', 'Drop invoices here', 'expenses', [9, 2, 4, 1]),
      part('data.grid', 'Invoices', 'expenses', [1, 3, 12, 3], { props: LEDGER_COLUMNS }),
    ]),
  set('pack-trip-itinerary', 'Trip planner',
    'The stops of a trip on a map and a timeline, with a checklist for packing and bookings.', [
      part('text.banner', 'Trip planner', 'subtitle', [1, 1, 12, 1], { props: { eyebrow: 'Trip', subtitle: 'Where we go, day by day.' } }),
      part('data.map', 'Route map', 'activities', [1, 2, 8, 3], { props: { place_column: 'location', number_by: true } }),
      part('data.checklist', 'Packing and bookings', 'activities', [9, 2, 4, 3], { props: { label_field: 'title', checked_field: 'done' } }),
      part('data.timeline', 'Day by day', 'activities', [1, 5, 12, 3], { props: { date_field: 'date', title_field: 'title' } }),
      part('data.grid', 'All stops', 'activities', [1, 8, 12, 3], {
        props: { columns: ['day', 'date', 'title', 'location', 'cost', 'done', 'notes'], date_columns: ['date'], tick_columns: ['done'], money_columns: ['cost'] },
      }),
    ]),
  set('pack-quote-comparator', 'Quote comparison',
    'Quotes side by side, the margin on the chosen one and the quotes as bars.', [
      part('text.heading', 'Compare the quotes', 'section_subtitle', [1, 1, 12, 1]),
      part('data.comparator', 'Quotes side by side', 'expenses', [1, 2, 12, 2], { props: { unit: 'AUD', columns: ['vendor', 'amount', 'category', 'notes'], money_columns: ['amount'] } }),
      part('action.calculator', 'Margin on the price', 'whatif_margin_pct', [1, 4, 6, 2]),
      part('viz.bar', 'Quotes by supplier', 'expenses', [7, 4, 6, 2], { props: { group_by: 'vendor', unit: 'AUD' } }),
    ]),
  set('pack-executive-pivot', 'Budget overview',
    'The key figures, the spend against the budget and where the money goes.', [
      part('viz.sparkgrid', 'Key figures', 'expenses', [1, 1, 12, 1]),
      part('viz.gauge', 'Spent against the budget', 'expenses', [1, 2, 4, 2], { formula: 'SUM(expenses.amount)', props: { unit: 'AUD', target: 5000 } }),
      part('viz.donut', 'Where it goes', 'expenses', [5, 2, 4, 2]),
      part('data.pivot', 'Totals by category', 'expenses', [9, 2, 4, 2], { props: { groupBy: 'category', unit: 'AUD' } }),
    ]),
  set('pack-tax-invoice', 'Tax invoice',
    'An invoice laid out to print, with the GST worked out.', [
      part('text.heading', 'Tax invoice', 'section_subtitle', [1, 1, 12, 1]),
      part('input.currency_calc', 'GST in an amount', 'calc_amount', [1, 2, 6, 1]),
      part('action.export', 'Save or print', 'expenses', [7, 2, 6, 1]),
      part('data.invoice_preview', 'Invoice', 'expenses', [1, 3, 12, 3], { props: { client: 'Client account' } }),
    ]),
  set('pack-project-kanban', 'Project board',
    'Jobs on a board from to do to done, with sign-off steps and a stopwatch.', [
      part('text.heading', 'Project board', 'section_subtitle', [1, 1, 12, 1]),
      part('action.approvals', 'Sign-off', 'signoff_stage', [1, 2, 8, 1]),
      part('action.timer', 'Time on the job', 'timer_seconds', [9, 2, 4, 1]),
      part('viz.funnel', 'How far the jobs are', 'expenses', [1, 3, 4, 3]),
      part('data.kanban', 'Jobs', 'expenses', [5, 3, 8, 3], { props: { status_column: 'status', columns: ['To do', 'Doing', 'Done'] } }),
    ]),
  set('pack-engineering-solar', 'Power load budget',
    'The loads of a power system in watts, the daily energy and what is left of the budget.', [
      part('text.heading', 'Power load budget', 'section_subtitle', [1, 1, 12, 1]),
      part('text.stat_ribbon', 'Load figures', 'expenses', [1, 2, 12, 1]),
      part('input.unit_converter', 'Watts to amps and energy', 'unit_input_val', [1, 3, 6, 1]),
      part('viz.bullet', 'Load against the limit', 'expenses', [7, 3, 6, 1], { formula: 'SUM(expenses.amount)', props: { unit: 'W', target: 2000 } }),
      part('viz.waterfall', 'What is left of the budget', 'expenses', [1, 4, 6, 2], { props: { budgetBase: 5000 } }),
      part('viz.radar', 'Loads by kind', 'expenses', [7, 4, 6, 2]),
      part('data.grid', 'Loads', 'expenses', [1, 6, 12, 3], { props: LEDGER_COLUMNS }),
    ]),
  set('pack-freelance-time', 'Time and billing',
    'Hours logged against a rate, an invoice to send and a signature to close it.', [
      part('text.heading', 'Time and billing', 'section_subtitle', [1, 1, 12, 1]),
      part('input.pomodoro', 'Log hours', 'expenses', [1, 2, 6, 1], { props: { hourlyRate: 120 } }),
      part('input.signature', 'Client signature', 'signature', [1, 3, 6, 2]),
      part('action.roi_break_even', 'When the work pays off', 'roi_fixed_cost', [7, 2, 6, 2]),
      part('data.invoice_preview', 'Invoice', 'expenses', [1, 5, 12, 3], { props: { client: 'Client account' } }),
    ]),
  set('pack-audit-pareto', 'Cost check',
    'A look over the costs: the few that make up most of it, the odd ones out and what-if cases.', [
      part('text.kpi_callout', 'In short', 'expenses', [1, 1, 12, 1]),
      part('viz.pareto', 'The costs that matter most', 'expenses', [1, 2, 6, 2]),
      part('action.whatif_scenario_matrix', 'Low, expected and high', 'expenses', [7, 2, 6, 2]),
      part('action.duplicate_detector', 'Odd entries', 'expenses', [1, 4, 6, 2]),
      part('data.kanbantable_split', 'Each cost in full', 'expenses', [7, 4, 6, 2]),
    ]),
  set('pack-event-calendar', 'Schedule and costs',
    'Bookings and costs on a month, how the money flows and every row in a table.', [
      part('input.quick_expense_bar', 'Add a cost', 'expenses', [1, 1, 12, 1]),
      part('data.calendar_month', 'This month', 'expenses', [1, 2, 8, 3]),
      part('viz.sankey_flow', 'Where the money goes', 'expenses', [9, 2, 4, 3]),
      part('data.grid', 'Every booking and cost', 'expenses', [1, 5, 12, 3], { props: LEDGER_COLUMNS }),
    ]),
]);

export function findSet(id) {
  return READY_MADE_SETS.find((s) => s.id === id) || null;
}
