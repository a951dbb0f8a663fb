// The text layer of a PDF, page after page (unpdf's build of PDF.js, which
// needs no canvas, no worker thread and no network).

let library = null;

async function load() {
  library ??= await import('unpdf');
  return library;
}

export async function readPdf(bytes) {
  const { getDocumentProxy, extractText } = await load();
  let pdf;
  try {
    pdf = await getDocumentProxy(new Uint8Array(bytes), { verbosity: 0, isEvalSupported: false });
  } catch (err) {
    throw new Error(`the PDF could not be opened: ${err?.message ?? err}`);
  }
  try {
    const { totalPages, text } = await extractText(pdf, { mergePages: false });
    const pages = text.map((page) => page.trim());
    return { text: pages.filter((page) => page !== '').join('\n\n'), pages: totalPages };
  } finally {
    await pdf.destroy?.();
  }
}
