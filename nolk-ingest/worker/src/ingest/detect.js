// What kind of file a document is, from its first bytes, the names inside a
// ZIP container and, for text, the name's extension.

import { unzipSync } from 'fflate';

export const KINDS = {
  pdf: { kind: 'pdf', family: 'document', label: 'PDF document', mime: 'application/pdf' },
  docx: {
    kind: 'docx',
    family: 'document',
    label: 'Word document',
    mime: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  },
  xlsx: {
    kind: 'xlsx',
    family: 'spreadsheet',
    label: 'Spreadsheet',
    mime: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  },
  zip: { kind: 'zip', family: 'archive', label: 'ZIP archive', mime: 'application/zip' },
  png: { kind: 'png', family: 'image', label: 'PNG picture', mime: 'image/png' },
  jpeg: { kind: 'jpeg', family: 'image', label: 'JPEG picture', mime: 'image/jpeg' },
  gif: { kind: 'gif', family: 'image', label: 'GIF picture', mime: 'image/gif' },
  webp: { kind: 'webp', family: 'image', label: 'WebP picture', mime: 'image/webp' },
  tiff: { kind: 'tiff', family: 'image', label: 'TIFF picture', mime: 'image/tiff' },
  bmp: { kind: 'bmp', family: 'image', label: 'BMP picture', mime: 'image/bmp' },
  wav: { kind: 'wav', family: 'audio', label: 'WAV recording', mime: 'audio/wav' },
  mp3: { kind: 'mp3', family: 'audio', label: 'MP3 recording', mime: 'audio/mpeg' },
  ogg: { kind: 'ogg', family: 'audio', label: 'Ogg recording', mime: 'audio/ogg' },
  text: { kind: 'text', family: 'text', label: 'Text', mime: 'text/plain' },
  csv: { kind: 'csv', family: 'table', label: 'CSV table', mime: 'text/csv' },
  tsv: { kind: 'tsv', family: 'table', label: 'TSV table', mime: 'text/tab-separated-values' },
  json: { kind: 'json', family: 'text', label: 'JSON', mime: 'application/json' },
  markdown: { kind: 'markdown', family: 'text', label: 'Markdown', mime: 'text/markdown' },
  html: { kind: 'html', family: 'text', label: 'HTML page', mime: 'text/html' },
  binary: { kind: 'binary', family: 'binary', label: 'File', mime: 'application/octet-stream' },
};

function startsWith(bytes, ...values) {
  if (bytes.length < values.length) return false;
  return values.every((v, i) => v === null || bytes[i] === v);
}

function ascii(bytes, from, text) {
  if (bytes.length < from + text.length) return false;
  for (let i = 0; i < text.length; i += 1) if (bytes[from + i] !== text.charCodeAt(i)) return false;
  return true;
}

function extension(name) {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

// The names of a ZIP container's members, without reading their contents;
// null when it is no ZIP the reader can open.
export function zipNames(bytes) {
  try {
    const names = [];
    unzipSync(bytes, {
      filter: (file) => {
        names.push(file.name);
        return false;
      },
    });
    return names;
  } catch {
    return null;
  }
}

const TEXT_EXTENSIONS = { csv: 'csv', tsv: 'tsv', json: 'json', md: 'markdown', markdown: 'markdown', html: 'html', htm: 'html' };

// The kind of a document given its bytes and its name.
export function detectKind(bytes, name) {
  if (ascii(bytes, 0, '%PDF-')) return KINDS.pdf;
  if (startsWith(bytes, 0x50, 0x4b, 0x03, 0x04) || startsWith(bytes, 0x50, 0x4b, 0x05, 0x06)) {
    const names = zipNames(bytes) ?? [];
    if (names.includes('word/document.xml')) return KINDS.docx;
    if (names.includes('xl/workbook.xml')) return KINDS.xlsx;
    return KINDS.zip;
  }
  if (startsWith(bytes, 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a)) return KINDS.png;
  if (startsWith(bytes, 0xff, 0xd8, 0xff)) return KINDS.jpeg;
  if (ascii(bytes, 0, 'GIF87a') || ascii(bytes, 0, 'GIF89a')) return KINDS.gif;
  if (ascii(bytes, 0, 'RIFF') && ascii(bytes, 8, 'WEBP')) return KINDS.webp;
  if (ascii(bytes, 0, 'RIFF') && ascii(bytes, 8, 'WAVE')) return KINDS.wav;
  if (startsWith(bytes, 0x49, 0x49, 0x2a, 0x00) || startsWith(bytes, 0x4d, 0x4d, 0x00, 0x2a)) return KINDS.tiff;
  if (ascii(bytes, 0, 'BM') && extension(name) === 'bmp') return KINDS.bmp;
  if (ascii(bytes, 0, 'ID3') || (startsWith(bytes, 0xff, null) && (bytes[1] & 0xe0) === 0xe0 && extension(name) === 'mp3')) {
    return KINDS.mp3;
  }
  if (ascii(bytes, 0, 'OggS')) return KINDS.ogg;
  return KINDS[TEXT_EXTENSIONS[extension(name)]] ?? KINDS.text;
}
