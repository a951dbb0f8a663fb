// The words and the request of the app dialog, apart from its drawing.

function platform() {
  const mark = typeof document !== 'undefined' ? document.documentElement.dataset.platform : '';
  if (mark) return mark;
  const ua = typeof navigator !== 'undefined' ? `${navigator.platform} ${navigator.userAgent}` : '';
  if (/Mac|iPhone|iPad/.test(ua)) return 'macos';
  return /Linux|X11/.test(ua) ? 'linux' : 'windows';
}

// The name of the place shown as the Start menu on this system.
export function startMenuName(system = platform()) {
  if (system === 'macos') return 'Applications';
  if (system === 'linux') return 'App launcher';
  return 'Start menu';
}

// "in the Start menu and on the Desktop", as this system calls the places.
export function placesText(places, system = platform()) {
  return (Array.isArray(places) ? places : []).map((place) => {
    if (place === 'Start menu') {
      const name = startMenuName(system);
      if (name === 'Start menu') return 'in the Start menu';
      if (name === 'App launcher') return 'in the app launcher';
      return `in ${name}`;
    }
    if (place === 'Desktop') return 'on the Desktop';
    return `in ${place}`;
  }).join(' and ');
}

export function iconOf(value) {
  const icon = value && typeof value === 'object' ? value : {};
  return {
    glyph: typeof icon.glyph === 'string' ? icon.glyph : '',
    color: typeof icon.color === 'string' ? icon.color : '',
    image: typeof icon.image === 'string' ? icon.image : '',
  };
}

// The request that makes (or updates) the app.
export function toolAppRequest(appId, name, title, rendered, startMenu, desktop) {
  return {
    app_id: appId,
    name: String(name ?? '').trim() || title,
    pngs: rendered.pngs,
    rgba_64: rendered.rgba_64,
    start_menu: Boolean(startMenu),
    desktop: Boolean(desktop),
  };
}

