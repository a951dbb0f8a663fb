#pragma once
// Small documents made in the test that reads them: a one-page PDF with a
// text layer, ZIP archives (members stored), and the Word document and
// workbook made of them.

#include <string>
#include <utility>
#include <vector>

namespace quorvel::testing {

// One page of Helvetica, one line of text a line (ASCII).
std::string tiny_pdf(const std::vector<std::string>& lines);
// A ZIP archive of (name, bytes) members, stored uncompressed.
std::string tiny_zip(const std::vector<std::pair<std::string, std::string>>& members);
// A Word document of one paragraph a line.
std::string tiny_docx(const std::vector<std::string>& paragraphs);
// One of paragraphs, a table of these rows of cells, and paragraphs after it.
std::string tiny_docx(const std::vector<std::string>& before, const std::vector<std::vector<std::string>>& table,
                      const std::vector<std::string>& after);
// A workbook with one sheet of these rows; a cell of digits (and at most
// one ".") is a number, any other cell a text.
std::string tiny_xlsx(const std::string& sheet, const std::vector<std::vector<std::string>>& rows);
// The same with cells merged ("A1:D1"); an empty cell is none at all.
std::string tiny_xlsx(const std::string& sheet, const std::vector<std::vector<std::string>>& rows,
                      const std::vector<std::string>& merged);

}  // namespace quorvel::testing
