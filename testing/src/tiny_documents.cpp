/*
 * Builds small documents byte by byte in memory and returns them as strings. The PDF is written as
 * numbered objects followed by a table of their byte positions. The Word document and the workbook
 * are a few XML parts that go through tiny_zip, which stores them with their checksums and adds
 * the directory. The parts of such a package refer to each other by path and by relationship id,
 * so a part that is renamed must be renamed in each place that points to it.
 */
#include "quorvel/testing/tiny_documents.hpp"

#include <array>
#include <cstdint>

#include "quorvel/core/compiler_warnings.hpp"

namespace quorvel::testing {

namespace {

// Parentheses delimit a PDF string and the backslash escapes, so these three get a backslash in
// front: a(b becomes (a\(b).
std::string pdf_string(const std::string& text) {
  std::string out = "(";
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

std::string padded(std::size_t n, std::size_t width) {
  std::string digits = std::to_string(n);
  // The comparison comes first because the sizes are unsigned and the difference would wrap; a
  // number longer than the width is kept whole.
  return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

std::uint32_t crc32(const std::string& bytes) {
  // The table is built in the first call and shared by later ones.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1U) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFU;
  // Taken as unsigned char, since a negative char would bring set bits into the index beyond its
  // lowest eight.
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFFU] ^ (c >> 8);
  // The start value and this last step cancel out for an empty member, whose checksum is 0.
  return c ^ 0xFFFFFFFFU;
}

// ZIP numbers have their lowest byte first: 0x1234 is written as 34 12. Higher bits than the 16
// are cut off.
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// One pass over the characters, so the & of an inserted "&lt;" is not escaped again: a<b&c becomes
// a&lt;b&amp;c.
std::string xml_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

bool is_number(const std::string& cell) {
  if (cell.empty()) return false;
  int dots = 0;
  for (char c : cell) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  // So "12.5", ".5" and "007" are numbers, while "-3", "1,5" and "1.2.3" are texts.
  return dots <= 1 && cell != ".";
}

std::string column_name(std::size_t index) {
  std::string name;
  // Letters count from 1 here, as there is no zero digit: index 0 is A and 25 is Z. For 26, n is
  // 27, which gives A and leaves 1, which gives A again: AA.
  for (std::size_t n = index + 1; n > 0; n = (n - 1) / 26)
    name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  return name;
}

constexpr const char* kXmlHead = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr const char* kRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";

QUORVEL_GCC_STRING_COPY_WARNINGS_OFF
std::string content_types(const std::string& overrides) {
  // The defaults give a type by file extension; `overrides` names the parts that need a more exact
  // one than plain XML.
  return std::string(kXmlHead) +
         R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)" +
         overrides + "</Types>";
}

// The single relationship has the id rId1, which the workbook uses to name its sheet. The target
// is relative to the folder that holds the _rels folder, not to the _rels folder itself.
std::string relationship(const std::string& type, const std::string& target) {
  return std::string(kXmlHead) + "<Relationships xmlns=\"" + kRelsNs + "\"><Relationship Id=\"rId1\" Type=\"" + type +
         "\" Target=\"" + target + "\"/></Relationships>";
}
QUORVEL_GCC_STRING_COPY_WARNINGS_ON

}  // namespace

std::string tiny_pdf(const std::vector<std::string>& lines) {
  // The text starts 72 points from the left and from the top of the 612 by 792 page, in 14 point
  // type with 18 points from line to line.
  std::string content = "BT /F1 14 Tf 72 720 Td 18 TL";
  // T* goes down one line after each text. Nothing wraps or starts a new page: the 41st line
  // stands at height 0, and later ones lie below the page.
  for (const std::string& line : lines) content += " " + pdf_string(line) + " Tj T*";
  content += " ET";
  // The order is fixed: the object at index i gets the number i + 1, and references such as "2 0
  // R" rely on it.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Noted before the object is written, since the table needs the position of its first byte;
    // for the first one that is 9, the length of the header line.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // The count includes entry 0, the head of the list of free objects, so five objects make six
  // entries.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  // An entry must be exactly 20 bytes long, which is why a space stands before the line end.
  for (std::size_t offset : offsets) out += padded(offset, 10) + " 00000 n \n";
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Each member is a header, its name and its bytes; the directory follows them, then the end
// record. Sizes and offsets have 32 bits and the member count 16, so larger archives cannot be
// described. With no members just the end record is left, which is a valid empty archive.
std::string tiny_zip(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out;
  std::string directory;
  for (const auto& [name, bytes] : members) {
    const std::uint32_t crc = crc32(bytes);
    const auto size = static_cast<std::uint32_t>(bytes.size());
    // Taken before the header is written: the directory must point to the start of the member's
    // header, which is 0 for the first.
    const auto offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, 20);    // version needed
    put16(out, 0);     // flags
    put16(out, 0);     // stored
    put16(out, 0);     // time
    put16(out, 0x21);  // date: 1980-01-01
    put32(out, crc);
    // The compressed and the plain size, equal because the bytes are stored as they are.
    put32(out, size);
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(name.size()));
    put16(out, 0);
    out += name;
    out += bytes;

    // The entry repeats the header's values and must agree with them. It is gathered in a string
    // of its own because the directory comes after the last member.
    put32(directory, 0x02014b50);
    // The version that made the archive, a field the member's header does not have, followed by
    // the version needed.
    put16(directory, 20);
    put16(directory, 20);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0x21);
    put32(directory, crc);
    put32(directory, size);
    put32(directory, size);
    put16(directory, static_cast<std::uint32_t>(name.size()));
    put16(directory, 0);  // extra
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    directory += name;
  }
  // Must be read before the directory is added, or it would point behind it.
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // The entries on this disk and those in total, the same in an archive of one piece.
  put16(out, static_cast<std::uint32_t>(members.size()));
  put16(out, static_cast<std::uint32_t>(members.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}

QUORVEL_GCC_STRING_COPY_WARNINGS_OFF
std::string tiny_docx(const std::vector<std::string>& paragraphs) { return tiny_docx(paragraphs, {}, {}); }

std::string tiny_docx(const std::vector<std::string>& before, const std::vector<std::vector<std::string>>& table,
                      const std::vector<std::string>& after) {
  std::string body;
  const auto paragraph = [](const std::string& p) {
    // Without xml:space a reader may drop blanks at the ends of the text.
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + xml_text(p) + "</w:t></w:r></w:p>";
  };
  for (const std::string& p : before) body += paragraph(p);
  // No table element is written for an empty table, which is how the form with paragraphs alone
  // can share this code.
  if (!table.empty()) {
    body += "<w:tbl>";
    for (const std::vector<std::string>& row : table) {
      body += "<w:tr>";
      // A cell must hold a paragraph, not bare text.
      for (const std::string& cell : row) body += "<w:tc>" + paragraph(cell) + "</w:tc>";
      body += "</w:tr>";
    }
    body += "</w:tbl>";
  }
  for (const std::string& p : after) body += paragraph(p);
  const std::string document =
      std::string(kXmlHead) +
      R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" + body +
      "</w:body></w:document>";
  // The path word/document.xml has to be the same in the type override, in the relationship and as
  // the member's name.
  return tiny_zip({
      {"[Content_Types].xml",
       content_types(R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-)"
                     R"(officedocument.wordprocessingml.document.main+xml"/>)")},
      {"_rels/.rels", relationship(kOfficeDocument, "word/document.xml")},
      {"word/document.xml", document},
  });
}
QUORVEL_GCC_STRING_COPY_WARNINGS_ON

namespace {

// The merged cells of a sheet ("A1:D1"), as the sheet names them.
std::string merge_cells(const std::vector<std::string>& merged) {
  // The format does not allow an empty mergeCells element, so it is left out.
  if (merged.empty()) return {};
  std::string out = "<mergeCells count=\"" + std::to_string(merged.size()) + "\">";
  for (const std::string& range : merged) out += "<mergeCell ref=\"" + range + "\"/>";
  return out + "</mergeCells>";
}

}  // namespace

std::string tiny_xlsx(const std::string& sheet, const std::vector<std::vector<std::string>>& rows) {
  return tiny_xlsx(sheet, rows, {});
}

std::string tiny_xlsx(const std::string& sheet, const std::vector<std::vector<std::string>>& rows,
                      const std::vector<std::string>& merged) {
  std::string data;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::string number = std::to_string(r + 1);
    data += "<row r=\"" + number + "\">";
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      // Rows count from 1 and columns from A, so rows[0][1] is B1.
      const std::string ref = column_name(c) + number;
      const std::string& cell = rows[r][c];
      // The names of later cells come from their index, so a gap moves nothing: "a", "", "b" gives
      // A1 and C1.
      if (cell.empty()) continue;
      if (is_number(cell)) {
        data += "<c r=\"" + ref + "\"><v>" + cell + "</v></c>";
      } else {
        // An inline string keeps the text in the sheet itself, so the workbook needs no part for
        // shared strings.
        data += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + xml_text(cell) + "</t></is></c>";
      }
    }
    data += "</row>";
  }
  const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  // A reader goes from the root relationship to the workbook, and from there by rId1 to the sheet.
  // In the sheet the merged cells must come after sheetData, as the format fixes the order.
  return tiny_zip({
      {"[Content_Types].xml",
       content_types(R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-)"
                     R"(officedocument.spreadsheetml.sheet.main+xml"/>)"
                     R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-)"
                     R"(officedocument.spreadsheetml.worksheet+xml"/>)")},
      {"_rels/.rels", relationship(kOfficeDocument, "xl/workbook.xml")},
      {"xl/workbook.xml", std::string(kXmlHead) + "<workbook xmlns=\"" + ns +
                              R"(" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                              "<sheets><sheet name=\"" +
                              xml_text(sheet) + R"(" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       relationship("http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet",
                    "worksheets/sheet1.xml")},
      {"xl/worksheets/sheet1.xml",
       std::string(kXmlHead) + "<worksheet xmlns=\"" + ns + "\"><sheetData>" + data + "</sheetData>" +
           merge_cells(merged) + "</worksheet>"},
  });
}

}  // namespace quorvel::testing
