// Extension parts (kinds beginning "ext." that the page does not draw
// itself): their kind record, and their card: the part library's page for
// the kind, served by the companion bridge on this computer, in a frame
// sandboxed without same-origin (scripts only, no referrer), talking to the
// tool only by window messages. Only messages from the window of the frame
// this drawing made count, and rows a frame sends are cleaned before they
// reach the tool's data. The protocol is src/logic/frames.js.

import {
  FRAME_REFERRER, FRAME_SANDBOX, NOT_IN_APP, acceptFrameMessage, extensionKind, frameAddress, frameDataMessage,
  frameHeight, frameMessage,
} from '../logic/frames.js';
import { mutate } from './dom.js';
import { companionServerUrl } from './services.js';

export function extensionRecord(type, render) {
  const kind = extensionKind(type);
  return Object.freeze({
    ...kind,
    keywords: Object.freeze([]),
    defaultProps: Object.freeze({}),
    dataSockets: Object.freeze(kind.dataSockets),
    description: '',
    extension: true,
    render,
  });
}

// The tool's look as it applies to the part, as CSS values.
function themeOf(element) {
  if (typeof getComputedStyle !== 'function') return {};
  const style = getComputedStyle(element);
  const read = (name) => style.getPropertyValue(name).trim();
  return { accent: read('--qp-accent'), ink: read('--qp-ink'), muted: read('--qp-muted'), card: read('--qp-card'), font: style.fontFamily };
}

export function renderExtension(container, part, context) {
  const data = context.state || {};
  const props = part.props && typeof part.props === 'object' ? part.props : {};
  const frame = document.createElement('iframe');
  frame.setAttribute('sandbox', FRAME_SANDBOX);
  frame.setAttribute('referrerpolicy', FRAME_REFERRER);
  frame.title = String(part.title ?? '');
  frame.className = 'qp-ext-frame';
  Object.assign(frame.style, { width: '100%', height: `${frameHeight(props)}px`, border: '0', display: 'block' });
  const line = document.createElement('p');
  line.className = 'qp-status qp-ext-say';
  line.setAttribute('role', 'status');
  container.replaceChildren(frame, line);

  const send = () => {
    if (!frame.contentWindow) return;
    // The frame has no origin of its own (no same-origin), so "*" is the only
    // target it can be sent to; it holds only what it is shown anyway.
    frame.contentWindow.postMessage(frameDataMessage(part, data, context.parts || [], themeOf(container)), '*');
  };
  const listener = (event) => {
    if (!frame.isConnected) {
      window.removeEventListener('message', listener);
      return;
    }
    if (!acceptFrameMessage(event, frame.contentWindow)) return;
    const effect = frameMessage(event.data, part, data);
    if (!effect) return;
    if (effect.send) send();
    else if (effect.height !== undefined) frame.style.height = `${effect.height}px`;
    else if (effect.say !== undefined) line.textContent = effect.say;
    else if (effect.data) mutate(context, effect.data, effect.reason);
  };
  window.addEventListener('message', listener);
  frame.addEventListener('load', () => {
    if (frame.getAttribute('src')) send();
  });
  companionServerUrl().then((serverUrl) => {
    if (!frame.isConnected && !container.contains(frame)) return;
    if (serverUrl === null) return;
    const address = frameAddress(serverUrl, part.widget_type);
    if (!address) {
      line.textContent = NOT_IN_APP;
      return;
    }
    frame.src = address;
  });
}
