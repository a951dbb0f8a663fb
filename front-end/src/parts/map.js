// The map part (`data.map`): the rows of a list as pins on a real map
// (Leaflet, with the tile server and place search of the settings), after
// the person has agreed to send the places to the map service. Nothing is
// fetched before that: no tiles, no searches. The working out (the place
// column, where each row goes, colours, the view, the nearest row, the place
// searches and their shared clock) is src/logic/map.js.

import {
  ATTRIBUTION, BLUE, INK, MAX_ZOOM, PlaceSearch, TILES_FAILED, addPlace, allowMap, consentText, mapAllowed, mapHeight,
  mapView, nearestLines, numberByColumns, orderRows, pickOnMap, pinColours, pinTooltip, placeColumn, placeRows,
  statusLine,
} from '../logic/map.js';
import { frameList } from '../logic/frames.js';
import { html, kept, mutate, on, paint, trusted, withKey, written } from './dom.js';
import { rowPasses, rowTestWording } from './row-tests.js';
import { partServices, placeSearch } from './services.js';

let leaflet = null;

// Leaflet is bundled with the page (no outside script) and taken in only
// when a map is drawn.
function loadLeaflet() {
  if (!leaflet) leaflet = import('leaflet').then((m) => m.default || m);
  return leaflet;
}

function numberedIcon(L, n, colour, picked) {
  const size = picked ? 28 : 24;
  const border = picked ? `3px solid ${INK}` : '2px solid #ffffff';
  return L.divIcon({
    className: 'qp-pin-number',
    iconSize: [size, size],
    iconAnchor: [size / 2, size / 2],
    html: html`<span style="width:${size}px;height:${size}px;line-height:${size - (picked ? 6 : 4)}px;background:${colour};border:${border}">${n}</span>`.markup,
  });
}

export function renderMap(container, part, context) {
  const data = context.state || {};
  const parts = context.parts || [];
  const p = part.props && typeof part.props === 'object' ? part.props : {};
  const settings = partServices().mapSettings;
  const site = settings.site;
  const mem = kept(part.id);
  // The latest drawing's context: answers that come back later (place
  // searches take a second or more each) land on the data as it is then,
  // never on the data of the drawing that asked.
  mem.context = context;
  if (mem.map) {
    mem.map.remove();
    mem.map = null;
  }
  const { list, rows } = frameList(part, data);
  const column = placeColumn(part, rows);
  if (!mapAllowed(data)) {
    paint(container, html`<div class="qp-map-consent"><p>${consentText(column, site)}</p>
      <button type="button" class="qp-btn qp-primary" data-act="allow">Show the map</button></div>`);
    on(container, '[data-act="allow"]', 'click', () => written(context, allowMap(data)));
    return;
  }
  const ordered = orderRows(part, rows.filter((r) => r && typeof r === 'object'));
  const { placed, notFound, toFind } = placeRows(ordered, data.__places, column);
  const colours = pinColours(part, rows, parts, list);
  const only = p.only && typeof p.only === 'object' ? p.only : null;
  const showAll = data[`__all_${part.id}`] === true;
  const wide = Array.isArray(data[`__wide_${part.id}`]) ? data[`__wide_${part.id}`] : rows;
  const hidden = only && !showAll ? wide.filter((r) => !rowPasses(r, only, { data })).length : 0;
  const search = placeSearch();
  const nearest = search.nearest.get(part.id) || null;
  const near = nearestLines(nearest, placed, parts, list, site);
  // A failure the last drawing heard of (a search that could not be made).
  const failure = mem.status || '';
  const base = statusLine({ rows, toFind, notFound }, site);
  const status = [base, failure].filter(Boolean).join(' ');
  paint(container, html`<div class="qp-map">
    <div class="qp-map-area${p.add_on_click ? ' qp-map-add' : ''}" data-map style="height:${mapHeight(part.grid && part.grid.row_span)}px"></div>
    ${colours.legend.length ? html`<ul class="qp-legend qp-legend-row">${colours.legend.map((l) => html`<li><i style="background:${l.colour}"></i>${l.text}</li>`)}</ul>` : ''}
    ${p.add_on_click ? html`<p class="qp-muted">Press a spot on the map to add a place there.</p>` : ''}
    ${only ? html`<label class="qp-switch" title="${rowTestWording(only)}. The other rows are kept."><input type="checkbox" data-all${trusted(showAll ? ' checked' : '')}>
      <span>Show all${hidden ? ` (${hidden} left off the map)` : ''}</span></label>` : ''}
    ${p.find_nearest ? html`<p class="qp-inline"><input type="text" data-near placeholder="An address or a place" aria-label="An address or a place" value="${nearest ? nearest.asked : ''}">
      <button type="button" class="qp-btn" data-act="nearest">Find the nearest</button></p>` : ''}
    <p class="qp-status" data-line role="status">${status}</p>
    ${near ? html`<p data-nearest>${near.text}</p>` : ''}</div>`);
  mem.status = '';
  const line = container.querySelector('[data-line]');
  // The status line: what the rows need, then what failed (the pictures, the
  // place searches), each kept until the next drawing.
  const shown = { base, tiles: '', lookup: failure };
  const show = () => {
    line.textContent = [shown.base, shown.tiles, shown.lookup].filter(Boolean).join(' ');
  };
  const say = (text) => {
    shown.base = text;
    show();
  };

  on(container, '[data-all]', 'change', (e, el) => mutate(context, withKey(data, `__all_${part.id}`, el.checked), 'Changed which rows are on the map'));
  const findNearest = async () => {
    const text = container.querySelector('[data-near]').value.trim();
    if (!text) return;
    say(`Asking ${site} where that is.`);
    const got = await search.findNearest(data, part.id, text);
    const latest = mem.context || context;
    if (!got) return;
    if (got.error) {
      mem.status = got.error;
      if (mem.show) mem.show('lookup', got.error);
      return;
    }
    const found = nearestLines(got.answer, placed, parts, list, site);
    if (found && found.nearest) written(latest, pickOnMap(latest.state || {}, list, found.nearest.row.id, 'Found the nearest place'));
    else if (mem.redraw) mem.redraw();
  };
  on(container, '[data-act="nearest"]', 'click', findNearest);
  on(container, '[data-near]', 'keydown', (e) => {
    if (e.key === 'Enter') findNearest();
  });

  // Places not looked up yet: one pass of at most 40, spaced by the page's
  // shared search clock; the found ones are kept in the tool's data.
  if (toFind.length) {
    search.lookUp(data, list, toFind).then((result) => {
      if (!result) return;
      const latest = mem.context || context;
      const applied = PlaceSearch.applyLookup(latest.state || {}, result);
      if (applied && applied.data) written(latest, applied);
      else if (applied && applied.status) {
        // Shown on this drawing, or on the one that has taken its place.
        mem.status = applied.status;
        if (mem.show) mem.show('lookup', applied.status);
      }
    });
  }
  mem.redraw = () => {
    if (container.isConnected) renderMap(container, part, context);
  };
  mem.show = (which, text) => {
    if (!line.isConnected) return;
    shown[which] = text;
    show();
  };

  const area = container.querySelector('[data-map]');
  loadLeaflet().then((L) => {
    // A later drawing of the part has taken the card meanwhile.
    if (!container.contains(area)) return;
    const map = L.map(area, { zoomControl: true, attributionControl: true });
    mem.map = map;
    let tilesFailed = false;
    L.tileLayer(settings.tiles, { maxZoom: MAX_ZOOM, attribution: ATTRIBUTION })
      .on('tileerror', () => {
        if (tilesFailed) return;
        tilesFailed = true;
        shown.tiles = TILES_FAILED;
        show();
      })
      .addTo(map);
    const numbered = numberByColumns(p).length > 0 || p.number_by === true;
    const pickedId = data[`__picked_${list}`];
    if (numbered && placed.length >= 2) {
      L.polyline(placed.map((pl) => [pl.lat, pl.lng]), { color: '#2563eb', weight: 2, opacity: 0.55, dashArray: '4 6' }).addTo(map);
    }
    placed.forEach((pl, i) => {
      const picked = String(pl.row.id) === String(pickedId);
      const colour = colours.colourOf(pl.row) || (picked && !p.colour_by ? INK : BLUE);
      const placeText = column ? String(pl.row[column] ?? '').trim() : '';
      const pin = numbered
        ? L.marker([pl.lat, pl.lng], { icon: numberedIcon(L, i + 1, colours.colourOf(pl.row) || BLUE, picked), keyboard: true })
        : L.circleMarker([pl.lat, pl.lng], {
          radius: picked ? 11 : 8, color: picked ? INK : '#ffffff', weight: picked ? 3 : 2, fillColor: colour, fillOpacity: 1,
        });
      pin.bindTooltip(pinTooltip(pl.row, placeText, colours.valueOf, parts, list), { direction: 'top' });
      pin.on('click', () => written(context, pickOnMap(data, list, pl.row.id)));
      pin.addTo(map);
    });
    const points = placed.map((pl) => ({ lat: pl.lat, lng: pl.lng }));
    if (near && near.nearest && nearest && typeof nearest.lat === 'number') {
      L.circleMarker([nearest.lat, nearest.lng], { radius: 7, color: INK, weight: 2, fillColor: '#ffffff', fillOpacity: 1 })
        .bindTooltip(nearest.asked, { direction: 'top' }).addTo(map);
      L.polyline([[nearest.lat, nearest.lng], [near.nearest.lat, near.nearest.lng]], { color: INK, weight: 2, opacity: 0.7 }).addTo(map);
      points.push({ lat: nearest.lat, lng: nearest.lng });
    }
    if (p.add_on_click) {
      map.on('click', (e) => written(context, addPlace(data, list, e.latlng.lat, e.latlng.lng, parts)));
    }
    const fit = () => {
      const view = mapView(points);
      if (view.bounds) map.fitBounds(view.bounds, { padding: [view.padding, view.padding], maxZoom: view.maxZoom });
      else map.setView(view.center, view.zoom);
    };
    fit();
    setTimeout(() => {
      if (mem.map !== map) return;
      map.invalidateSize();
      fit();
    }, 60);
  }, () => say('The map could not be drawn here.'));
}
