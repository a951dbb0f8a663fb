// Small text and JSON helpers shared by the new-tool stages.

#include "build_kit.hpp"

#include "quorvel/core/unicode.hpp"

namespace quorvel::builder::build_kit {

namespace json = core::json;

// start holds the first byte of the word being read, or npos between words, so a run of white
// space gives no empty words. The views point into text, which must outlive them.
std::vector<std::string_view> white_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    // decode_at moves pos past the character, so the offset is kept first: a word ends where the
    // white space begins.
    const std::size_t here = pos;
    const char32_t c = core::unicode::decode_at(text, pos);
    if (core::unicode::is_white_space(c)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, here - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = here;
    }
  }
  // Closes a word that runs to the end of the text, with no white space after it.
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

// Folding ASCII letters keeps the size, so unequal sizes can be refused at once. Other bytes are
// compared as they stand.
bool ascii_case_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view first_line_trimmed(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return core::unicode::trim(line);
}

// The pointer leads into object, so it is good only while that value lives and is not changed.
const json::Value* member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(std::string(key));
  return found == object.end() ? nullptr : &*found;
}

const json::Value* array_member(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  return value != nullptr && value->is_array() ? value : nullptr;
}

// Entries that are not strings are skipped, so positions here need not match those in the array.
std::vector<std::string> text_entries(const json::Value& object, std::string_view key) {
  std::vector<std::string> texts;
  if (const json::Value* items = array_member(object, key))
    for (const json::Value& item : *items)
      if (item.is_string()) texts.push_back(item.get<std::string>());
  return texts;
}

// An absent member, one of another type and an empty text look the same here; member tells them
// apart.
std::string text_member(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

json::Value texts_array(const std::vector<std::string>& texts) {
  json::Value out = json::Value::array();
  for (const std::string& text : texts) out.push_back(text);
  return out;
}

}  // namespace quorvel::builder::build_kit
