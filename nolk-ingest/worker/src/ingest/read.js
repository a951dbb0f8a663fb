// Reading one document, given its bytes and name, into a reading.

import { readFile } from 'node:fs/promises';
import { isAbsolute, basename } from 'node:path';

import { entryAddress, listMembers, memberBytes, parseAddress } from './archive.js';
import { detectKind, KINDS } from './detect.js';
import { readDocx } from './docx.js';
import { readPdf } from './pdf.js';
import { limitText, makeReading, tidyLines } from './reading.js';
import { readXlsx } from './sheet.js';
import { decodeText } from './text.js';

const READERS = {
  pdf: 'unpdf',
  docx: 'mammoth',
  xlsx: 'read-excel-file',
  zip: 'fflate',
};

function textReading(kind, text, opts, extra = {}) {
  const notices = [...(extra.notices ?? [])];
  const kept = limitText(text, opts, notices);
  return makeReading({
    ...kind,
    text: kept,
    meta: extra.meta ?? {},
    notices,
    stats: { chars: Array.from(kept).length, lines: kept === '' ? 0 : kept.split('\n').length, ...(extra.stats ?? {}) },
    readers: extra.readers ?? 'text',
  });
}

// `archivePath` is set when the bytes are a file of this computer, whose
// members can be read again by their addresses.
async function readBytes(bytes, name, opts, archivePath) {
  const kind = detectKind(bytes, name);
  switch (kind.kind) {
    case 'pdf': {
      const { text, pages } = await readPdf(bytes);
      const notices = text === '' ? ['This PDF has no text layer: its pages are pictures.'] : [];
      return textReading(kind, tidyLines(text), opts, { meta: { pages }, stats: { pages }, notices, readers: READERS.pdf });
    }
    case 'docx': {
      const { text } = await readDocx(bytes);
      return textReading(kind, tidyLines(text), opts, { readers: READERS.docx });
    }
    case 'xlsx': {
      const { text, sheets, rows, notices } = await readXlsx(bytes, opts);
      return textReading(kind, text, opts, { meta: { sheets }, stats: { rows }, notices, readers: READERS.xlsx });
    }
    case 'zip': {
      const { members, count } = listMembers(bytes);
      const parts = archivePath
        ? members.map((m) => ({ address: entryAddress(archivePath, m.name), name: m.name, size: m.size }))
        : [];
      const notices = [];
      if (!archivePath) notices.push(`It is an archive inside an archive, so its ${count} files are not read.`);
      else if (members.length < count) notices.push(`Only the first ${members.length} of ${count} files in it are listed.`);
      return makeReading({
        ...kind,
        meta: { files: count },
        notices,
        stats: { files: count },
        parts,
        readers: READERS.zip,
      });
    }
    default:
      break;
  }
  if (kind.family === 'image' || kind.family === 'audio') {
    return makeReading({ ...kind, stats: { bytes: bytes.length }, readers: 'detect' });
  }
  const text = decodeText(bytes);
  if (text === null) {
    return makeReading({ ...KINDS.binary, status: 'unsupported', stats: { bytes: bytes.length }, readers: 'detect' });
  }
  return textReading(kind, text, opts);
}

export async function readFileAt(path, name, opts) {
  if (!isAbsolute(path)) throw new Error(`the path is not absolute: ${JSON.stringify(path)}`);
  let bytes;
  try {
    bytes = await readFile(path);
  } catch (err) {
    throw new Error(`the file could not be opened: ${err.code ?? err.message}`);
  }
  return readBytes(new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength), name || basename(path), opts, path);
}

export async function readEntry(address, opts) {
  const { archivePath, member } = parseAddress(address);
  if (!isAbsolute(archivePath)) throw new Error(`that is not the address of a part: ${JSON.stringify(address)}`);
  let bytes;
  try {
    bytes = await readFile(archivePath);
  } catch (err) {
    throw new Error(`the archive could not be opened: ${err.code ?? err.message}`);
  }
  const inner = memberBytes(new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength), member);
  return readBytes(inner, basename(member), opts, null);
}
