// Pictures the page keeps in a tool's data: chosen from a file, scaled to
// fit a size (never enlarged) and kept as a data URL.

export function readFileAsDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(new Error('That file could not be read.'));
    reader.readAsDataURL(file);
  });
}

export function loadImage(src) {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('That file is not a picture Quorvel can use.'));
    img.src = src;
  });
}

// The picture scaled to fit within `fit` pixels as a JPEG data URL.
export async function scaledJpeg(file, fit = 640, quality = 0.82) {
  const img = await loadImage(await readFileAsDataUrl(file));
  const w = img.naturalWidth || img.width || fit;
  const h = img.naturalHeight || img.height || fit;
  const scale = Math.min(1, fit / Math.max(w, h));
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(w * scale));
  canvas.height = Math.max(1, Math.round(h * scale));
  canvas.getContext('2d').drawImage(img, 0, 0, canvas.width, canvas.height);
  return canvas.toDataURL('image/jpeg', quality);
}

// A file chooser that hands the first chosen file to `fn`.
export function chooseFile(accept, fn, multiple = false) {
  const input = document.createElement('input');
  input.type = 'file';
  input.accept = accept;
  input.multiple = multiple;
  input.addEventListener('change', () => {
    const files = [...(input.files || [])];
    if (files.length) fn(multiple ? files : files[0]);
  });
  input.click();
}

export function isPicture(value) {
  return typeof value === 'string' && /^data:image\//i.test(value);
}

// Offers text as a file to save.
export function download(name, type, text) {
  const blob = new Blob([text], { type });
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}
