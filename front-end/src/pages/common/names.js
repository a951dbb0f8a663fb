// Names that the page passes on as file names in a folder (library files,
// packs from the catalogue): a name that holds a path separator or ".." could
// reach outside the folder, so it is refused before any command is sent.

export const NAME_REFUSED = 'That name cannot be used for a file: it holds a / or \\ or "..".';

export function isPlainFileName(name) {
  const text = String(name ?? '');
  return text.trim() !== '' && !/[\\/]/.test(text) && !text.includes('..') && !/[\u0000-\u001f]/.test(text);
}

// Throws NAME_REFUSED for a name that is not plain (so a caller's usual
// failure path shows it).
export function checkedFileName(name) {
  if (!isPlainFileName(name)) throw new Error(NAME_REFUSED);
  return String(name);
}
