// Placing a chosen library part: a single part as it is, a ready-made
// group's pieces fitted to the tool by the model (which it needs, and what
// each is called here), or placed as stored when the model gives no usable
// answer.

#include "quorvel/builder/changes/library_placement.hpp"

#include <string>
#include <utility>

#include "quorvel/builder/collections/column_labels.hpp"
#include "quorvel/builder/decisions/decision_steps.hpp"
#include "quorvel/builder/phrases/library_pieces.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/decision_traces.hpp"
#include "quorvel/library/library.hpp"

namespace quorvel::builder {

namespace {

namespace json = core::json;

// Only the user's words are cut to this length, for the prompt and the traces alike; the tool's
// purpose, the column labels and the piece titles go in at full length.
constexpr std::size_t kWordsChars = 240;
// One fixed budget for each request, while the reply it has to hold grows with the group, by one
// entry per piece.
constexpr std::uint32_t kFitTokens = 400;

// The examples use the same labels and numbered "kind: title" lines that fit_user_text writes, so
// a change to that layout belongs in both places. A piece to be left out still gets an entry: the
// first example has five pieces and five entries, two of them with "keep" false and an empty
// title. Entries carry no number or id, so their order is what ties them to the pieces.
constexpr std::string_view kFittedGroupPrompt =
    "You fit a ready-made group of controls to one user's tool in Quorvel, a desktop app. You get what the tool is "
    "for, the columns of its table, what the user asked for, and the PIECES of the group in order. Reply with JSON "
    "only.\n"
    "\n"
    "Rules:\n"
    "1. \"pieces\": one entry for every PIECE, in the same order.\n"
    "2. \"keep\": false only for a piece about something this tool has nothing to do with: a GST figure when no tax "
    "was mentioned, a margin calculator when nothing is sold, a file drop area when nothing is dropped in. A table, "
    "a chart or a figure of the user's own rows stays. \"By category\" or \"by group\" in a title means by whatever "
    "this user sorts things by (by stall, by client, by room), so keep it. When unsure, keep it.\n"
    "3. \"title\": always write a title for a piece you keep: short, plain, sentence case, saying what the piece "
    "shows in THIS tool, in this user's words. A title that talks about something else is changed (invoices become "
    "bookings, spending by category becomes takings by stall). A piece you do not keep gets \"\".\n"
    "\n"
    "Examples.\n"
    "\n"
    "The tool: Bookings for the community hall.\n"
    "Table columns: who (text), date (date), fee (money)\n"
    "The user wants: an overview of the hall bookings and the fees\n"
    "PIECES:\n"
    "1. text.heading: Invoice ledger\n"
    "2. viz.metric: Total spend (AUD)\n"
    "3. viz.metric: GST included (1/11)\n"
    "4. media.dropzone: Drop invoices, PDFs or CSVs\n"
    "5. data.grid: All items\n"
    "{\"pieces\":[{\"keep\":true,\"title\":\"Hall bookings\"},{\"keep\":true,\"title\":\"Total fees\"},"
    "{\"keep\":false,\"title\":\"\"},{\"keep\":false,\"title\":\"\"},{\"keep\":true,\"title\":\"Bookings\"}]}\n"
    "\n"
    "The tool: Choosing a caterer for the wedding.\n"
    "Table columns: caterer (text), menu (text), price (money)\n"
    "The user wants: compare the caterers' quotes and see who costs what\n"
    "PIECES:\n"
    "1. text.heading: Quotes and margin\n"
    "2. data.comparator: Quotes side by side\n"
    "3. action.calculator: Margin calculator\n"
    "4. viz.bar: Cost comparison\n"
    "{\"pieces\":[{\"keep\":true,\"title\":\"Caterer quotes\"},{\"keep\":true,\"title\":\"Caterers side by side\"},"
    "{\"keep\":false,\"title\":\"\"},{\"keep\":true,\"title\":\"Price by caterer\"}]}\n"
    "\n"
    "The tool: Swimming lessons this term.\n"
    "Table columns: child (text), date (date), pool (text), fee (money)\n"
    "The user wants: the lessons on a calendar with what they cost and where the money goes\n"
    "PIECES:\n"
    "1. input.quick_expense_bar: Quick add\n"
    "2. data.calendar_month: Calendar\n"
    "3. viz.sankey_flow: Where the money goes\n"
    "4. data.grid: Items and costs\n"
    "{\"pieces\":[{\"keep\":true,\"title\":\"Add a lesson\"},{\"keep\":true,\"title\":\"Lesson calendar\"},"
    "{\"keep\":true,\"title\":\"Where the fees go\"},{\"keep\":true,\"title\":\"Lessons and fees\"}]}";

// Exactly one entry per piece, each a closed {keep, title} object.
json::Value fitted_group_schema(std::size_t count) {
  const json::Value entry = object_schema(
      json::Value::object({{"keep", json::Value::object({{"type", "boolean"}})}, {"title", string_schema()}}),
      {"keep", "title"});
  // The count is passed as both the lower and the upper bound, so a group of five asks for five
  // entries, neither more nor fewer.
  return object_schema(json::Value::object({{"pieces", array_schema(entry, count, count)}}), {"pieces"});
}

// Gives lines such as "viz.metric: Total fees". The prompt, the stored side of the traces and the
// fitted side share this form, so before and after can be compared line by line.
std::vector<std::string> piece_lines(std::span<const library::Piece> pieces) {
  std::vector<std::string> lines;
  lines.reserve(pieces.size());
  for (const library::Piece& piece : pieces) lines.push_back(piece.kind + ": " + piece.title);
  return lines;
}

std::string fit_user_text(std::string_view about, std::span<const ColumnSpec> columns, std::string_view words,
                          std::span<const std::string> lines) {
  std::string columns_text;
  // Joined with commas as in the prompt's examples; a tool without columns leaves the label "Table
  // columns: " with nothing after it.
  for (const std::string& label : label_pairs_in_brackets(columns)) {
    if (!columns_text.empty()) columns_text += ", ";
    columns_text += label;
  }
  std::string text = "The tool: " + std::string(about) + "\nTable columns: " + columns_text +
                     "\nThe user wants: " + std::string(words) + "\nPIECES:\n";
  for (std::size_t i = 0; i < lines.size(); ++i) text += std::to_string(i + 1) + ". " + lines[i] + "\n";
  return text;
}

// The answer's "pieces" entries as they came; anything else gives none, so
// that the count no longer matches the group.
std::vector<json::Value> answered_entries(const json::Value& answer) {
  if (!answer.is_object()) return {};
  const auto pieces = answer.find("pieces");
  if (pieces == answer.end() || !pieces->is_array()) return {};
  // Elements are copied without a look at their shape, so an entry that is not an object passes
  // through here and is left to parse_fitted_group.
  return pieces->get<std::vector<json::Value>>();
}

}  // namespace

// The views and the engine reference are not copied into anything the coroutine owns, so the
// caller must keep what they point to alive until the awaitable has finished.
boost::asio::awaitable<std::vector<library::Piece>> place_library_part(library::Piece chosen, ModelAccess& engine,
                                                                       std::string_view about,
                                                                       std::span<const ColumnSpec> columns,
                                                                       std::string_view words,
                                                                       std::string_view library_id) {
  // Worked out before the level is looked at, because both ways out need the pieces: one returns
  // them as stored, the other hands them on to be fitted.
  std::vector<library::Piece> pieces = pieces_of_library_part(library_id, chosen);
  const library::Part* part = library::find_part(library_id);
  // An unknown id, a visual or a control returns here without a call to the model. The null test
  // has to stand first, since the level tests read through the pointer.
  if (part == nullptr || part->level == "visual" || part->level == "control") co_return pieces;
  auto fit_task = fit_ready_made_group(std::move(pieces), engine, about, columns, words, library_id);
  std::vector<library::Piece> fitted = co_await std::move(fit_task);
  co_return fitted;
}

// A failed or unusable answer does not reach the caller as an error: both cases return the pieces
// as they were passed in and differ only in the reason traced.
boost::asio::awaitable<std::vector<library::Piece>> fit_ready_made_group(std::vector<library::Piece> pieces,
                                                                         ModelAccess& engine, std::string_view about,
                                                                         std::span<const ColumnSpec> columns,
                                                                         std::string_view words,
                                                                         std::string_view library_id) {
  // The schema, the clipped words and the user text are named locals, so they stay alive in the
  // coroutine's frame across the wait below, even where the request only refers to them.
  const json::Value schema = fitted_group_schema(pieces.size());
  const std::vector<std::string> stored = piece_lines(pieces);
  const std::string clipped = clip_chars(words, kWordsChars);
  const std::string user_text = fit_user_text(about, columns, clipped, stored);

  const ModelJsonRequest request{engine, kFittedGroupPrompt, user_text, "fitted_group", schema, kFitTokens};
  auto ask = ask_model_json(request);
  const core::Result<json::Value> answer = co_await std::move(ask);
  if (!answer) {
    trace_group_fit(library_id, clipped, stored, kFitNoAnswer);
    co_return pieces;
  }

  const std::vector<json::Value> entries = answered_entries(*answer);
  // The pieces are passed without a move because they are still needed afterwards, as the result
  // on a misfit and for the dropped count on success.
  std::optional<std::vector<library::Piece>> fitted = parse_fitted_group(pieces, entries);
  if (!fitted) {
    trace_group_fit(library_id, clipped, stored, kFitAnswerMisfit);
    co_return pieces;
  }

  json::Value fields = json::Value::object();
  fields["part"] = std::string(library_id);
  fields["words"] = clipped;
  fields["stored"] = json::Value(stored);
  fields["fitted"] = json::Value(piece_lines(*fitted));
  // Five stored pieces and three fitted ones give 2. The sizes are unsigned, so this relies on the
  // fitted group never being longer than the stored one.
  fields["dropped"] = pieces.size() - fitted->size();
  trace_build_step("fit", std::move(fields));
  // The move is written out because a dereferenced optional is not moved by itself on return, and
  // the pieces would be copied.
  co_return std::move(*fitted);
}

}  // namespace quorvel::builder
