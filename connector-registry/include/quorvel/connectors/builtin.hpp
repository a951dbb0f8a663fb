#pragma once
// The eight connectors built into the program: the folder scan, the invoice
// and receipt reader, voice clean-up, email, calendar (the last three
// sample-only: they touch no file, mailbox or calendar and say so), adding a
// row to one of the person's tools, and the two control-flow steps "Only if"
// and "For each".

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/connectors/connector_service.hpp"
#include "quorvel/ingest/reading.hpp"

namespace quorvel::factory {
class EphemeralFactory;
}

namespace quorvel::connectors {

// One object of each, in their registration order: fs.scan_directory,
// doc.extract_invoice, audio.denoise_local, mail.search_messages,
// calendar.schedule_event, app.mutate_state (holding the factory; null only
// in tests), core.conditional_branch, core.loop_items.
std::vector<SharedConnector> builtin_connectors(std::shared_ptr<factory::EphemeralFactory> factory);

// ---- folders --------------------------------------------------------------

// The folder a person names ("Downloads", "my documents folder",
// "~/Desktop", "Documents/Quotes", a full path) as a path: under
// QUORVEL_HOME_DIR when that is set and not empty, else under the home
// folder and the desktop's user folders. Never fails: an unknown name comes
// back as the text itself.
std::filesystem::path resolve_named_folder(std::string_view named);

// The folders a step may look in: the home folder (QUORVEL_HOME_DIR when
// set) and the desktop's user folders, each canonical.
std::vector<std::filesystem::path> reachable_folders();

// Where a path lies for a step, judged alike whether or not it exists (so
// that a refusal never says which paths exist outside):
enum class PathReach {
  // outside the reachable folders (links followed, so a link that leads out
  // is outside);
  Outside,
  // inside, but it is, or lies in, a hidden file or folder (a name that
  // starts with ".") that the person's own words do not name;
  Hidden,
  // open to the step.
  Open,
};
// The reach of `path` for a step of a task whose goal the person wrote in
// `words` (empty for a step no person's words ask for, such as a tool's
// button): every hidden name below the reachable folder the path lies in,
// as written and once links are followed, must be named in the words.
PathReach path_reach(const std::filesystem::path& path, std::string_view words);
// Whether the person's words name a file or folder of that name: the name,
// in any case, standing on its own (not inside a longer name).
bool words_name(std::string_view words, std::string_view name);

// A file-name pattern ("*.pdf", "report?", "invoice") as one regular
// expression alternative: wildcards anchor it, plain words match anywhere.
std::string file_pattern_to_regex(std::string_view pattern);

// ---- documents -------------------------------------------------------------

// The one way the built-in connectors get a document's text: the document
// reader on the blocking pool, then, for plain-text files (.txt .md .csv
// .tsv .json .log), the file itself. None when neither gives text and the
// reader gave no reason; a reading with no text carries the reader's reason
// in its notices ("its pages are pictures").
boost::asio::awaitable<std::optional<ingest::Reading>> read_document_text(std::filesystem::path path,
                                                                          std::size_t max_parts);

// The document reader as read_document_text calls it (blocking); none when
// it cannot read the file. Tests replace it.
using DocumentPathReader =
    std::function<std::optional<ingest::Reading>(const std::filesystem::path& path, std::string_view name,
                                                 std::size_t max_chars, std::size_t table_rows, std::size_t max_parts)>;
void set_document_path_reader(DocumentPathReader reader);

// Vendor, amount, category, date and summary of an invoice's text are read
// by fallback::read_invoice_fields (quorvel/fallback/invoice_fields.hpp),
// which the rule side's reading of a dropped document shares.

}  // namespace quorvel::connectors
