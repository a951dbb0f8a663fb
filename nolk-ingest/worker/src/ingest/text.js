// The text of a plain-text document: UTF-8 (with or without its byte order
// mark), UTF-16 with a byte order mark, else Windows-1252. Bytes with NUL
// characters in them are no text.

const strictUtf8 = new TextDecoder('utf-8', { fatal: true });

export function decodeText(bytes) {
  if (bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder('utf-16le').decode(bytes.subarray(2));
  if (bytes.length >= 2 && bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder('utf-16be').decode(bytes.subarray(2));
  if (bytes.includes(0)) return null;
  const body = bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? bytes.subarray(3) : bytes;
  try {
    return strictUtf8.decode(body);
  } catch {
    return new TextDecoder('windows-1252').decode(body);
  }
}
