#pragma once
// The text side of a model-written mini app: a request's words apart from
// the document attached to them, one JSON value read out of a chatty model
// answer, and the HTML document cut out of the page answer with the app's
// first data written into its head. None of these fails.

#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"

namespace quorvel::synthesizer {

// What stands between a request's words and the document attached to them.
inline constexpr std::string_view kAttachedDocumentMarker = "--- ATTACHED DOCUMENT:";

struct AttachedDocumentSplit {
  std::string words;     // the text before the marker, trimmed
  std::string document;  // from the marker on, trimmed; empty without one
};

// Splits at the first marker; without one the words are the whole text,
// trimmed, and the document is empty.
AttachedDocumentSplit split_attached_document(std::string_view text);

// One JSON value out of a model answer: the whole answer, else the inside of
// its code fence (a language word on the fence line is dropped), else the
// span from the first "{" to the last "}". None when none of them reads.
std::optional<core::json::Value> parse_reply_json(std::string_view answer);

// The script that carries a page's first data: `data` as compact JSON with
// every "<" written as \u003c, so no text inside it can end the element.
// Data that has no JSON text gives {}.
std::string app_data_block(const core::json::Value& data);

// The page of a page answer: from its document type (or its html element,
// given a document type) to its last "</html>", completed when it is cut
// short, or the minimal page around the answer when it holds no document;
// with the data block before its first "</head>" (any letter case), or as
// its first line when it has none. `title` names the minimal page.
std::string extract_html_document(std::string_view answer, std::string_view title, const core::json::Value& data);

}  // namespace quorvel::synthesizer
