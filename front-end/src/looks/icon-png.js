// Icons as pictures: the PNG files of a standalone tool app (and the raw
// 64-pixel pixels), and a picture of the person's own made into an icon.

import { drawToolIcon } from './glyphs.js';

export const PNG_SIZES = [16, 24, 32, 48, 64, 128, 256, 512];
export const DRAW_FAILED = 'The icon could not be drawn.';
const READ_FAILED = 'That file could not be read.';
const NOT_A_PICTURE = 'That file is not a picture Quorvel can use.';

export function bytesToBase64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

function loadImage(src) {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error(NOT_A_PICTURE));
    img.src = src;
  });
}

async function paintIcon(options, size) {
  const svg = drawToolIcon({ ...options, size });
  const url = URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml' }));
  try {
    const img = await loadImage(url);
    const canvas = document.createElement('canvas');
    canvas.width = size;
    canvas.height = size;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(img, 0, 0, size, size);
    return { canvas, ctx };
  } catch {
    throw new Error(DRAW_FAILED);
  } finally {
    URL.revokeObjectURL(url);
  }
}

// {pngs: [{size, data}], rgba_64}: each PNG in base64 without a data-URL
// prefix, and the 64-pixel drawing's RGBA pixels in base64.
export async function renderIconPngs(options) {
  const pngs = [];
  let rgba = '';
  for (const size of PNG_SIZES) {
    const { canvas, ctx } = await paintIcon(options, size);
    const url = canvas.toDataURL('image/png');
    if (!url.startsWith('data:image/png;base64,')) throw new Error(DRAW_FAILED);
    pngs.push({ size, data: url.slice('data:image/png;base64,'.length) });
    if (size === 64) rgba = bytesToBase64(new Uint8Array(ctx.getImageData(0, 0, 64, 64).data.buffer));
  }
  return { pngs, rgba_64: rgba };
}

// The icon's 64 x 64 RGBA pixels in base64 (for a tool window's icon).
export async function toolIconRgba64(options) {
  const { ctx } = await paintIcon(options, 64);
  return bytesToBase64(new Uint8Array(ctx.getImageData(0, 0, 64, 64).data.buffer));
}

const PICTURE_TYPES = /^image\/(png|jpeg|svg\+xml|webp)$/;

// A picture file (PNG, JPEG, SVG or WebP) as a 512 by 512 PNG data URL of
// its largest centred square.
export async function pictureIcon(file) {
  const url = await new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(new Error(READ_FAILED));
    reader.readAsDataURL(file);
  });
  if (file.type && !PICTURE_TYPES.test(file.type)) throw new Error(NOT_A_PICTURE);
  const img = await loadImage(url);
  const w = img.naturalWidth || 512;
  const h = img.naturalHeight || 512;
  const side = Math.min(w, h);
  const canvas = document.createElement('canvas');
  canvas.width = 512;
  canvas.height = 512;
  canvas.getContext('2d').drawImage(img, (w - side) / 2, (h - side) / 2, side, side, 0, 0, 512, 512);
  return canvas.toDataURL('image/png');
}
