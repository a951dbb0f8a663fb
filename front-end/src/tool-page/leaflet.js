// The map library for a tool's own page: not bundled into every page, but
// the copy the program's bridge serves (assets/vendor/leaflet), loaded when a
// map is first drawn. The page's bridge is its own origin; a page opened
// elsewhere draws its map as a map that could not be loaded.

function bridgeOrigin() {
  const { protocol, host } = window.location;
  return (protocol === 'http:' || protocol === 'https:') && host ? `${protocol}//${host}` : null;
}

function loaded() {
  const origin = bridgeOrigin();
  if (!origin) return Promise.reject(new Error('The map library is served by Quorvel, which this page cannot reach.'));
  if (window.L) return Promise.resolve(window.L);
  const sheet = document.createElement('link');
  sheet.rel = 'stylesheet';
  sheet.href = `${origin}/assets/vendor/leaflet/leaflet.css`;
  document.head.append(sheet);
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = `${origin}/assets/vendor/leaflet/leaflet.js`;
    script.onload = () => (window.L ? resolve(window.L) : reject(new Error('The map library did not load.')));
    script.onerror = () => reject(new Error('The map library did not load.'));
    document.head.append(script);
  });
}

// The map part takes `default` of its import: this promise, which settles
// with the library once the script has run.
export default loaded();
