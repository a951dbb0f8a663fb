// The text of a Word document, paragraph after paragraph (mammoth).

let library = null;

async function load() {
  library ??= (await import('mammoth')).default;
  return library;
}

export async function readDocx(bytes) {
  const mammoth = await load();
  let result;
  try {
    result = await mammoth.extractRawText({ buffer: Buffer.from(bytes) });
  } catch (err) {
    throw new Error(`the Word document could not be read: ${err?.message ?? err}`);
  }
  // mammoth ends every paragraph with a blank line: one line a paragraph
  // reads as the document's lines.
  const lines = result.value.split('\n').filter((line) => line.trim() !== '');
  return { text: lines.join('\n') };
}
