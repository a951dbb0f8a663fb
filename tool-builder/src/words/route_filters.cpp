/*
 * Sorts a proposed change, held as JSON, by its "change" kind and the words it carries, so that a
 * caller can tell what sort of request it is. The tests rest on two helpers, which answer false
 * when the member they read is not a string. The change itself is not altered.
 */
#include "quorvel/builder/words/route_filters.hpp"
#include "quorvel/builder/words/json_members.hpp"

#include "word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

bool change_is_one_of(const json::Value& change, std::initializer_list<std::string_view> kinds) {
  const json::Value& kind = json_member(change, "change");
  if (!kind.is_string()) return false;
  for (std::string_view k : kinds)
    if (kind.get_ref<const std::string&>() == k) return true;
  return false;
}

template <class Words>
bool words_hold_any(const json::Value& change, const Words& fragments) {
  const json::Value& words = json_member(change, "words");
  return words.is_string() &&
         kit::contains_any(core::unicode::to_lower(words.get_ref<const std::string&>()), fragments);
}

}  // namespace

bool is_part_or_column_change(const json::Value& change) {
  return change_is_one_of(change, {"add_part", "change_part", "add_column"});
}

bool is_voice_note_request(const json::Value& change) {
  return change_is_one_of(change, {"add_column", "add_part", "add_list"}) &&
         words_hold_any(change, kVoiceNoteFragments);
}

bool is_wheel_slice_request(const json::Value& change, std::string_view wheel_part_id) {
  // Two ways lead to yes: a new column whose words hold one of the fragments, or a change of
  // whatever kind that names the given part, whose words then do not matter.
  if (change_is_one_of(change, {"add_column"}) && words_hold_any(change, kWheelSliceFragments)) return true;
  return kit::is_text(change, "part", wheel_part_id);
}

bool is_distance_request(const json::Value& change) {
  return change_is_one_of(change, {"add_column", "add_part"}) && words_hold_any(change, kDistanceFragments);
}

}  // namespace quorvel::builder
