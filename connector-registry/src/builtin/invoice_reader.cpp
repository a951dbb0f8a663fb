// The invoice and receipt reader (doc.extract_invoice): the document's text
// through the one document-text road, then supplier, total, category, date
// and a summary line by the engine's one reading of invoices, and the
// paper's own currency, number and sign as it writes them. The step's
// currency setting is filled by the model before the file is read, so it
// only says which dollar a bare "$" is, or the currency of a paper that
// writes none.

#include <cmath>
#include <fstream>
#include <mutex>

#include "builtin_connector.hpp"
#include "quorvel/connectors/builtin.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/fallback/invoice_fields.hpp"
#include "quorvel/ingest/nolk.hpp"
#include "quorvel/media/media_tools.hpp"
#include "quorvel/media/programs.hpp"
#include "written_money.hpp"

namespace quorvel::connectors {

namespace fs = std::filesystem;
namespace json = core::json;
namespace unicode = core::unicode;

namespace {

constexpr std::size_t kMaxChars = 250000;
constexpr std::size_t kTableRows = 250;

std::optional<ingest::Reading> installed_reader(const fs::path& path, std::string_view name, std::size_t max_chars,
                                                std::size_t table_rows, std::size_t max_parts) {
  // The reader is handed only a regular file of this computer.
  if (!ingest::names_local_file(path.native())) return std::nullopt;
  auto read = ingest::read_document_path(path, name, max_chars, table_rows, max_parts);
  if (!read) return std::nullopt;
  return std::move(*read);
}

std::mutex& reader_mutex() {
  static std::mutex mutex;
  return mutex;
}

DocumentPathReader& path_reader() {
  static DocumentPathReader reader = installed_reader;
  return reader;
}

// A plain text file's first kMaxChars characters, as many as the document
// reader gives of any file: at most four bytes each are read, so a log of
// gigabytes is never taken in whole. None when it cannot be read or is no
// UTF-8 text.
std::optional<std::string> plain_text_head(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(kMaxChars * 4, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::nullopt;
  const bool cut = static_cast<std::size_t>(in.gcount()) == bytes.size();
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (cut) {
    // A character cut at the end of what was read is left out with the rest.
    std::size_t lead = bytes.size();
    while (lead > 0 && bytes.size() - lead < 4 && (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > 0) --lead;
    if (unicode::sequence_length(bytes, lead) != bytes.size() - lead) bytes.resize(lead);
  }
  if (!json::is_valid_utf8(bytes)) return std::nullopt;
  return std::string(unicode::clip_chars(bytes, kMaxChars));
}

bool is_plain_text_name(const std::string& lower) {
  for (std::string_view ending : {".txt", ".md", ".csv", ".tsv", ".json", ".log"})
    if (lower.ends_with(ending)) return true;
  return false;
}

std::string name_of(const fs::path& path) {
  const std::string name = path.filename().native();
  return name.empty() || !json::is_valid_utf8(name) ? std::string("document") : name;
}

}  // namespace

void set_document_path_reader(DocumentPathReader reader) {
  std::lock_guard lock(reader_mutex());
  path_reader() = reader ? std::move(reader) : DocumentPathReader(installed_reader);
}

boost::asio::awaitable<std::optional<ingest::Reading>> read_document_text(fs::path path, std::size_t max_parts) {
  const std::string name = name_of(path);
  DocumentPathReader reader;
  {
    std::lock_guard lock(reader_mutex());
    reader = path_reader();
  }
  auto job = core::spawn_blocking([reader, path, name, max_parts]() -> std::optional<ingest::Reading> {
    try {
      return reader(path, name, kMaxChars, kTableRows, max_parts);
    } catch (...) {
      return std::nullopt;
    }
  });
  std::optional<ingest::Reading> read = co_await std::move(job);
  if (read && !unicode::trim(read->text).empty()) co_return read;
  // What the reader said of a file it found no text in, for the caller to
  // tell; nothing when it said nothing.
  const auto no_text = [&]() -> std::optional<ingest::Reading> {
    if (!read || read->notices.empty()) return std::nullopt;
    read->text.clear();
    return std::move(read);
  };
  if (!is_plain_text_name(unicode::to_lower(name))) co_return no_text();
  auto file_job = core::spawn_blocking([path] { return plain_text_head(path); });
  std::optional<std::string> text = co_await std::move(file_job);
  if (!text || unicode::trim(*text).empty()) co_return no_text();
  ingest::Reading plain;
  plain.status = "ok";
  plain.text = std::move(*text);
  plain.kind = "text";
  plain.label = "Text";
  plain.stats = nullptr;
  co_return plain;
}

namespace builtin {

namespace {

json::Value invoice_schema() {
  json::Value currency = property("string", "AUD unless the goal says otherwise.");
  currency["enum"] = {"AUD", "USD", "EUR", "GBP"};
  return object_schema(
      {{"source_file",
        property("string",
                 "The full path of the one file to read, copied exactly from the current item or from an earlier "
                 "result (for the newest file, use latest_file).")},
       {"currency", std::move(currency)}},
      {"source_file", "currency"});
}

bool is_dollar(std::string_view code) {
  for (std::string_view dollar : {"AUD", "USD", "NZD", "CAD", "SGD", "HKD"})
    if (code == dollar) return true;
  return false;
}

bool is_picture_name(const std::string& lower) {
  for (std::string_view ending : {".png", ".jpg", ".jpeg", ".webp", ".gif", ".tif", ".tiff", ".bmp"})
    if (lower.ends_with(ending)) return true;
  return false;
}

// The words the picture program reads in a picture file, as a reading; none
// when it is not installed or reads none.
boost::asio::awaitable<std::optional<ingest::Reading>> picture_words(fs::path path) {
  const std::optional<fs::path> tesseract = media::find_tesseract();
  if (!tesseract) co_return std::nullopt;
  // The picture route's own time limit.
  auto job = core::spawn_blocking([program = *tesseract, path, limit = media::MediaTools().picture_limit] {
    return media::run_picture_program(program, path, limit);
  });
  std::optional<std::string> text = co_await std::move(job);
  if (!text || unicode::trim(*text).empty() || !json::is_valid_utf8(*text)) co_return std::nullopt;
  ingest::Reading words;
  words.status = "ok";
  words.text = std::move(*text);
  words.kind = "image";
  words.family = "image";
  words.label = "Picture";
  words.stats = nullptr;
  co_return words;
}

// The text an invoice's fields are read from: an archive's reading heads
// each of its files' texts with the file's name ("# receipt-1.txt (Text)"),
// which is no line of any paper (its "receipt-1" is no receipt number).
std::string paper_text(const ingest::Reading& read) {
  if (read.parts.empty()) return read.text;
  const auto heading = [&](std::string_view line) {
    if (!line.starts_with("# ") || !line.ends_with(")")) return false;
    for (const ingest::ReadingPart& part : read.parts)
      if (line.substr(2).starts_with(part.name + " (")) return true;
    return false;
  };
  std::string out;
  out.reserve(read.text.size());
  std::size_t from = 0;
  while (from <= read.text.size()) {
    std::size_t end = read.text.find('\n', from);
    if (end == std::string::npos) end = read.text.size();
    const std::string_view line = std::string_view(read.text).substr(from, end - from);
    if (!heading(line)) {
      out.append(line);
      out.push_back('\n');
    }
    from = end + 1;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

std::optional<std::string> invoice_note() {
  return "It needs the path of one file, taken from an earlier step that listed files. It cannot read an email "
         "message; email results are used directly.";
}

}  // namespace

ConnectorTask run_doc_extract_invoice(json::Value settings, std::string words) {
  using Out = core::Result<json::Value>;
  const std::string_view id = invoice_info().id;
  const auto fail = [id](std::string message) { return Out(std::unexpected(connector_error(id, message))); };

  const std::string source = std::string(unicode::trim(text_setting(settings, "source_file").value_or("")));
  if (source.empty()) co_return fail("No file was given to read.");
  const fs::path path(source);
  const std::string name = name_of(path);
  // Where the file lies is judged before whether it is there, so that the
  // answer for a path outside (or hidden) is the same whether or not it
  // exists.
  switch (path_reach(path, words)) {
    case PathReach::Outside:
      co_return fail("Quorvel reads only files in your home folder and the folders in it, so it did not read " + name +
                     ".");
    case PathReach::Hidden: co_return fail(std::string(kHiddenFileText) + name + ".");
    case PathReach::Open: break;
  }
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) co_return fail("Quorvel could not find the file " + source + ".");
  auto reading = read_document_text(path, 8);
  std::optional<ingest::Reading> read = co_await std::move(reading);
  const auto has_text = [&] { return read && !unicode::trim(read->text).empty(); };
  // A picture of a receipt is read by the picture program, as a picture
  // dropped on a tool is.
  if (!has_text() && is_picture_name(unicode::to_lower(name))) {
    auto picturing = picture_words(path);
    if (std::optional<ingest::Reading> words = co_await std::move(picturing)) read = std::move(words);
  }
  if (!has_text()) {
    // The reader's own reason, when it gave one (a PDF of pictures).
    std::string message = "Quorvel could not read any text in " + name + ".";
    if (read)
      for (const std::string& notice : read->notices) message += " " + notice;
    co_return fail(std::move(message));
  }
  // An archive whose files were not all read gives no invoice from those
  // that were: the reading says what of it was left out.
  if ((!read->parts.empty() && ingest::reading_was_cut(*read)) || !ingest::left_out_notices(*read).empty()) {
    std::string message = "Quorvel could not read all of " + name + ", so it was left out.";
    for (const std::string& notice : read->notices) message += " " + notice;
    co_return fail(std::move(message));
  }
  std::optional<std::string> title;
  if (read->meta.is_object()) {
    if (const auto t = read->meta.find("title"); t != read->meta.end() && t->is_string()) title = t->get<std::string>();
  }
  const std::string paper = paper_text(*read);
  json::Value out = fallback::read_invoice_fields(paper, name, title);
  const json::Value& amount = out["amount"];
  if (!amount.is_number() || !(amount.get<double>() != 0.0) || !std::isfinite(amount.get<double>()))
    co_return fail(name + " has no amount of money in it, so it was left out.");
  // A credit note or a refund takes money off what was spent.
  if (is_credit(paper)) out["amount"] = -std::fabs(amount.get<double>());
  out["source_file"] = source;
  out["file_name"] = name;
  const json::Value* currency = setting(settings, "currency");
  const json::Value told = currency != nullptr && currency->is_string() ? *currency : json::Value("AUD");
  const std::string& told_code = told.get_ref<const std::string&>();
  const std::optional<std::string> written = written_currency(paper, is_dollar(told_code) ? told_code : "AUD");
  out["currency"] = written ? json::Value(*written) : told;
  out["invoice_number"] = paper_number(paper).value_or("");
  out["full_text"] = read->text;
  co_return out;
}

namespace {

class InvoiceConnector final : public ConnectorService {
 public:
  core::ConnectorDescriptor descriptor() const override { return descriptor_of(invoice_info()); }
  json::Value input_schema() const override { return invoice_schema(); }
  std::optional<std::string> planner_note() const override { return invoice_note(); }
  ConnectorTask execute(json::Value settings) const override { return run_doc_extract_invoice(std::move(settings)); }
  ConnectorTask execute_for_task(json::Value settings, TaskStepOrigin origin) const override {
    return run_doc_extract_invoice(std::move(settings), std::move(origin.task));
  }
};

}  // namespace

SharedConnector make_doc_extract_invoice() {
  return std::make_shared<InvoiceConnector>();
}

}  // namespace builtin

}  // namespace quorvel::connectors
