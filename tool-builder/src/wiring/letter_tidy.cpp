// Parts a tool holds only once are kept once, and the list behind a letter
// gets an email column when the request speaks of e-mail.

#include <algorithm>
#include <string>

#include "quorvel/builder/collections/part_filters.hpp"
#include "quorvel/builder/collections/part_pickers.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Keeps three places in step: the list's columns, its label text and the columns of the parts
// bound to it. A list that already has a column with "email" or "e_mail" anywhere in its name,
// such as "work_email", is left as it is.
void add_email_column(WiringPass& pass, ToolList& list) {
  const bool has = std::any_of(list.columns.begin(), list.columns.end(), [](const std::string& column) {
    return column.find("email") != std::string::npos || column.find("e_mail") != std::string::npos;
  });
  if (has) return;
  // The new column goes second, so the list's first column stays first: "name, phone" becomes
  // "name, email, phone". An empty list has no second place, so there it goes to the front.
  list.columns.insert(list.columns.begin() + (list.columns.empty() ? 0 : 1), "email");
  list.column_labels += ", email";
  for (core::WidgetNode& part : pass.parts) {
    if ((part.widget_type != "data.detail" && part.widget_type != "data.grid" && part.widget_type != "data.card") ||
        part.binding_key != list.key || !part.props.is_object())
      continue;
    const auto columns = part.props.find("columns");
    if (columns == part.props.end() || !columns->is_array()) continue;
    // Each part is checked on its own, since its columns may differ from the list's. Only the
    // exact name "email" counts here.
    const bool shown = std::any_of(columns->begin(), columns->end(), [](const json::Value& item) {
      return item.is_string() && item.get_ref<const std::string&>() == "email";
    });
    if (!shown) columns->insert(columns->begin() + (columns->empty() ? 0 : 1), "email");
  }
  // The list's spec is taken afresh from the first grid bound to it. This has to follow the loop
  // above, so that the copy carries the new column; with no such grid the old spec stays.
  for (const core::WidgetNode& part : pass.parts)
    if (part.widget_type == "data.grid" && part.binding_key == list.key) {
      list.spec = part.props;
      break;
    }
}

}  // namespace

// Letters are thinned out first, then the single parts, each against a fresh record of what was
// seen. The page grid is laid out again only when the number of parts shows that something was
// taken away.
void tidy_letters(WiringPass& pass) {
  std::size_t count = pass.parts.size();
  SeenPairs letters;
  dedupe_letters(pass.parts, letters);
  if (pass.parts.size() != count) lay_out_page_grid(pass.parts);
  count = pass.parts.size();
  SeenPairs singles;
  dedupe_single_parts(pass.parts, singles);
  if (pass.parts.size() != count) lay_out_page_grid(pass.parts);

  // The leading blank makes the match start at a word, while the open end lets "emails" through as
  // well.
  if (pass.phrase_text.find(" email") == std::string::npos && pass.phrase_text.find(" e-mail") == std::string::npos)
    return;
  // For each page holding a letter, only the first list on that page is given the column.
  for (const std::string& page : letter_pages(pass.parts)) {
    const auto list =
        std::find_if(pass.lists.begin(), pass.lists.end(), [&](const ToolList& l) { return l.page == page; });
    if (list != pass.lists.end()) add_email_column(pass, *list);
  }
}

}  // namespace quorvel::builder
