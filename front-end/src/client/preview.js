// Preview answers: what the command client answers in a plain browser when
// neither the desktop program nor its bridge can be reached. Only tools made
// in this page load are kept (newest first), with their blueprints and data.

const RENOVATION = 'app-renovation-tracker';
const WEEKEND = 'app-weekend-itinerary';

function isoNow(now) {
  return new Date(now()).toISOString();
}

function emptyBlueprint(appId, title, description, now) {
  return {
    app_id: appId,
    title,
    description,
    mode: 'Draft',
    theme: null,
    global_prompt: '',
    widgets: [],
    regions: [],
    connector_pipes: [],
    deterministic_formulas: [],
    state_schema: null,
    pages: [],
    icon: null,
    notify_flagged: false,
    shared_on_network: false,
    share_code: '',
    updated_at: isoNow(now),
  };
}

function part(id, type, title, bindingKey, grid, extra = {}) {
  return {
    id,
    widget_type: type,
    title,
    title_locked: false,
    binding_key: bindingKey,
    grid,
    props: extra.props ?? {},
    note: null,
    connector_pipes: [],
    formula: extra.formula ?? null,
  };
}

function metadata(appId, title, description, lifespan, stamp) {
  return {
    app_id: appId,
    title,
    description,
    lifespan,
    created_at: stamp,
    updated_at: stamp,
    storage_dir: '',
    state_schema: { type: 'object' },
  };
}

export function previewAnswers({ now, origin }) {
  const tools = [];
  const blueprints = new Map();
  const data = new Map();

  const sampleRows = () => [
    { id: 'row-1', date: '2026-03-02', vendor: 'Hardware Hub', category: 'Materials', amount: 412.5, status: 'Paid', notes: 'Timber and screws' },
    { id: 'row-2', date: '2026-03-05', vendor: 'Sparks Electrical', category: 'Labour', amount: 1280, status: 'Due', notes: 'Kitchen wiring' },
    { id: 'row-3', date: '2026-03-09', vendor: 'Tile Depot', category: 'Materials', amount: 655.2, status: 'Paid', notes: 'Bathroom tiles' },
  ];

  return {
    blueprints,
    data,
    connectors() {
      const sample = [
        ['fs.scan_directory', 'Local Folder & Documents', 'Looks through a folder of documents on this computer.', 'read files'],
        ['doc.extract_invoice', 'Receipt & Invoice Reader', 'Reads the supplier, date and amount from a receipt or invoice.', 'read files'],
        ['mail.search_messages', 'Email Inbox & Attachments', 'Finds messages and their attachments in your inbox.', 'read mail'],
        ['calendar.schedule_event', 'Calendar & Events', 'Adds an event to your calendar.', 'change calendar'],
        ['audio.denoise_local', 'Voice Notes & Audio', 'Cleans up a voice note on this computer.', 'read files'],
        ['app.mutate_state', 'Tool Data Updater', 'Adds or changes rows of one of your tools.', 'change tools'],
      ];
      return sample.map(([id, name, description, permission]) => ({
        summary: {
          connector_id: id,
          display_name: name,
          description,
          permissions_required: [permission],
          sample_only: true,
          outside: null,
        },
        parameter_schema: {},
        grammar: '',
      }));
    },
    engineSettings() {
      return {
        llama_server_url: 'http://127.0.0.1:8080',
        session_token_active: true,
        thinking_mode_enabled: false,
        force_fallback: false,
        llama_reachable: true,
        llama_problem: '',
        sidecar_running: true,
        models: [
          { key: 'writer', role: 'writer', size_bytes: 4920000000, exists_on_disk: true },
          { key: 'writer-adapter', role: 'adapter', size_bytes: 82000000, exists_on_disk: true },
          { key: 'decisions', role: 'decisions', size_bytes: 1210000000, exists_on_disk: true },
        ],
      };
    },
    listTools() {
      const stamp = isoNow(now);
      return [
        ...tools.map((t) => ({ ...t })),
        metadata(RENOVATION, 'Renovation tracker', 'Costs, receipts and jobs of a home renovation.', 'Project', stamp),
        metadata(WEEKEND, 'Weekend itinerary', 'Stops, times and costs of a weekend away.', 'Flash', stamp),
      ];
    },
    createTool(title, prompt) {
      const appId = `app-blank-${now()}`;
      const name = String(title ?? '').trim() || 'Untitled tool';
      const description = String(prompt ?? '').trim() || 'Blank visual workspace';
      const made = metadata(appId, name, description, 'Project', isoNow(now));
      tools.unshift(made);
      blueprints.set(appId, emptyBlueprint(appId, name, description, now));
      data.set(appId, { expenses: [], activities: [] });
      return { ...made };
    },
    sampleData() {
      return { expenses: sampleRows(), activities: [], subtitle: 'A look at what Quorvel can do', budget_total: 5000 };
    },
    sampleBlueprint(appId) {
      const blueprint = emptyBlueprint(appId, 'Sample tool', 'A sample tool to look around in.', now);
      blueprint.widgets = [
        part('w_text_banner_1', 'text.banner', 'Sample tool', 'subtitle', { col: 1, row: 1, col_span: 12, row_span: 1 }),
        part('w_viz_metric_1', 'viz.metric', 'Total spent', 'total_spent', { col: 1, row: 2, col_span: 4, row_span: 1 },
          { props: { unit: 'AUD', prefix: '$' }, formula: 'SUM(expenses.amount)' }),
        part('w_media_dropzone_1', 'media.dropzone', 'File drop area', 'expenses', { col: 5, row: 2, col_span: 8, row_span: 1 }),
        part('w_data_grid_1', 'data.grid', 'Costs', 'expenses', { col: 1, row: 3, col_span: 12, row_span: 3 },
          { props: { columns: ['date', 'vendor', 'category', 'amount', 'status', 'notes'], money_columns: ['amount'], number_columns: ['amount'], date_columns: ['date'] } }),
      ];
      return blueprint;
    },
    companionInfo() {
      const base = origin();
      return {
        server_url: base,
        companion_url: `${base}/companion`,
        lan_urls: ['http://192.168.1.20:4180/companion'],
        pairing_token: 'preview-pairing-token',
        qr_svg: '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 21 21" width="160" height="160"><rect width="21" height="21" fill="#fff"/><path d="M1 1h7v7H1zM13 1h7v7h-7zM1 13h7v7H1z" fill="none" stroke="#000" stroke-width="1"/><path d="M3 3h3v3H3zM15 3h3v3h-3zM3 15h3v3H3zM10 10h2v2h-2zM13 13h2v2h-2zM16 16h3v3h-3z" fill="#000"/></svg>',
      };
    },
  };
}
