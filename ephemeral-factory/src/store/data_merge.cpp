#include "quorvel/factory/data_merge.hpp"

#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quorvel::factory {

namespace json = core::json;
using json::Value;

namespace {

using Kind = Value::value_t;

long double number_of(const Value& v) {
  switch (v.type()) {
    case Kind::number_integer: return static_cast<long double>(v.get<std::int64_t>());
    case Kind::number_unsigned: return static_cast<long double>(v.get<std::uint64_t>());
    default: return static_cast<long double>(v.get<double>());
  }
}

// Absent (null pointer) is a value of its own.
bool same(const Value* a, const Value* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return same_data(*a, *b);
}

const Value* member(const Value* object, const std::string& key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

// The id of a row as the page's scripts see it (String(id)), or nothing.
std::optional<std::string> row_id(const Value& row) {
  if (!row.is_object()) return std::nullopt;
  auto it = row.find("id");
  if (it == row.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->type() == Kind::number_integer || it->type() == Kind::number_unsigned) {
    auto text = json::to_text(*it);
    if (text) return *text;
  }
  if (it->type() == Kind::number_float) return json::display_double(it->get<double>());
  return std::nullopt;
}

bool is_plain(const Value& v) { return !v.is_array() && !v.is_object(); }

class Merger {
 public:
  explicit Merger(DataMerge& out) : out_(out) {}

  std::optional<MergeRefusal> refusal;

  // The merged value of one place; nothing when it ends up absent. Absent
  // on a side (a null pointer) is a value of its own.
  std::optional<Value> value(DataPath& path, const Value* base, Value* mine, const Value* theirs) {
    if (same(mine, theirs) || same(theirs, base)) return mine ? std::optional<Value>(std::move(*mine)) : std::nullopt;
    if (same(mine, base)) return theirs ? std::optional<Value>(*theirs) : std::nullopt;
    // Changed on both sides.
    if (mine == nullptr || theirs == nullptr) {
      out_.kept_removed.push_back(path);
      return mine ? std::optional<Value>(std::move(*mine)) : std::optional<Value>(*theirs);
    }
    if (is_row_list(*mine) && is_row_list(*theirs)) {
      // A list the base lacked had no rows; a base that held something else
      // there holds none of these rows either.
      static const Value kNoRows = Value::array();
      return rows_of(path, base != nullptr && is_row_list(*base) ? *base : kNoRows, std::move(*mine), *theirs);
    }
    if (mine->is_object() && theirs->is_object()) {
      static const Value kEmpty = Value::object();
      return object_of(path, base != nullptr && base->is_object() ? *base : kEmpty, std::move(*mine), *theirs);
    }
    if (is_plain(*mine) && is_plain(*theirs)) {
      out_.kept_later.push_back(path);
      return std::move(*mine);
    }
    refuse(path, mine->is_array() && theirs->is_array() ? "its rows do not each have an id of their own to match them by"
                                                        : "it was turned into values of different kinds");
    return std::nullopt;
  }

 private:
  void refuse(const DataPath& path, std::string reason) {
    if (!refusal) refusal = MergeRefusal{path, std::move(reason)};
  }

  static std::set<std::string> keys_of(const Value& mine, const Value& theirs) {
    std::set<std::string> keys;
    for (const auto& [key, unused] : mine.items()) keys.insert(key);
    for (const auto& [key, unused] : theirs.items()) keys.insert(key);
    return keys;
  }

  Value object_of(DataPath& path, const Value& base, Value mine, const Value& theirs) {
    Value out = Value::object();
    for (const std::string& key : keys_of(mine, theirs)) {
      auto it = mine.find(key);
      Value* m = it == mine.end() ? nullptr : &*it;
      path.push_back(key);
      auto merged = value(path, member(&base, key), m, member(&theirs, key));
      path.pop_back();
      if (refusal) return out;
      if (merged) out[key] = std::move(*merged);
    }
    return out;
  }

  // One row that both sides hold and both changed, field by field. A field
  // changed on both sides that holds rows or members of its own (a card's
  // checklist) is merged as the data is, at any depth; a plain value there
  // keeps the save's, and the row is reported.
  Value row_of(DataPath& path, const Value& base, Value mine, const Value& theirs) {
    Value out = Value::object();
    bool clashed = false;
    for (const std::string& field : keys_of(mine, theirs)) {
      auto it = mine.find(field);
      Value* m = it == mine.end() ? nullptr : &*it;
      const Value* t = member(&theirs, field);
      const Value* b = member(&base, field);
      if (same(m, t) || same(t, b)) {
        if (m != nullptr) out[field] = std::move(*m);
      } else if (same(m, b)) {
        if (t != nullptr) out[field] = *t;
      } else if (m != nullptr && t != nullptr && !(is_plain(*m) && is_plain(*t))) {
        path.push_back(field);
        auto merged = value(path, b, m, t);
        path.pop_back();
        if (refusal) return out;
        if (merged) out[field] = std::move(*merged);
      } else {
        clashed = true;
        if (m != nullptr) out[field] = std::move(*m);
        else out[field] = *t;
      }
    }
    if (clashed) out_.kept_later.push_back(path);
    return out;
  }

  Value rows_of(DataPath& path, const Value& base, Value mine, const Value& theirs) {
    std::unordered_map<std::string, const Value*> base_rows;
    for (const Value& row : base) base_rows.emplace(*row_id(row), &row);
    std::unordered_map<std::string, const Value*> their_rows;
    for (const Value& row : theirs) their_rows.emplace(*row_id(row), &row);
    std::unordered_set<std::string> taken;
    for (const Value& row : mine) taken.insert(*row_id(row));
    for (const Value& row : theirs) taken.insert(*row_id(row));
    const auto base_row = [&](const std::string& id) -> const Value* {
      auto it = base_rows.find(id);
      return it == base_rows.end() ? nullptr : it->second;
    };

    std::vector<Value> kept;
    kept.reserve(mine.size());
    std::unordered_set<std::string> matched;  // ids of their rows placed already
    for (Value& row : mine) {
      const std::string id = *row_id(row);
      auto found = their_rows.find(id);
      const Value* b = base_row(id);
      path.push_back(id);
      if (found != their_rows.end()) {
        const Value& t = *found->second;
        if (b == nullptr && !same_data(row, t)) {
          // Both added a row under one id: both stay, the save's renamed.
          row["id"] = fresh_id(id, taken);
          kept.push_back(std::move(row));
        } else {
          matched.insert(id);
          if (same_data(row, t) || same_data(t, *b)) kept.push_back(std::move(row));
          else if (same_data(row, *b)) kept.push_back(t);
          else kept.push_back(row_of(path, *b, std::move(row), t));
        }
      } else if (b == nullptr) {
        kept.push_back(std::move(row));  // added by this save
      } else if (!same_data(row, *b)) {
        out_.kept_removed.push_back(path);  // removed since, changed here
        kept.push_back(std::move(row));
      }
      path.pop_back();
      if (refusal) return Value::array();
    }

    // Their rows that the save does not hold go after the row that comes
    // before them in their list (or first), so rows added at the top stay
    // at the top and rows added at the end at the end.
    std::unordered_map<std::string, std::vector<const Value*>> after;
    std::vector<const Value*> first;
    std::vector<const Value*>* group = &first;
    for (const Value& row : theirs) {
      const std::string id = *row_id(row);
      if (matched.contains(id)) {
        group = &after[id];
        continue;
      }
      const Value* b = base_row(id);
      if (b != nullptr && same_data(row, *b)) continue;  // removed by this save
      if (b != nullptr) {
        path.push_back(id);
        out_.kept_removed.push_back(path);  // removed by this save, changed since
        path.pop_back();
      }
      group->push_back(&row);
    }
    Value out = Value::array();
    for (const Value* row : first) out.push_back(*row);
    for (Value& row : kept) {
      auto placed = after.find(*row_id(row));
      out.push_back(std::move(row));
      if (placed == after.end()) continue;
      for (const Value* their_row : placed->second) out.push_back(*their_row);
    }
    return out;
  }

  static std::string fresh_id(const std::string& id, std::unordered_set<std::string>& taken) {
    for (int n = 2;; ++n) {
      std::string candidate = id + "-" + std::to_string(n);
      if (taken.insert(candidate).second) return candidate;
    }
  }

  DataMerge& out_;
};

}  // namespace

bool same_data(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) {
    if (a.type() != Kind::number_float && b.type() != Kind::number_float) return json::json_equal(a, b);
    return number_of(a) == number_of(b);
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_data(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    const auto& x = a.get_ref<const Value::object_t&>();
    const auto& y = b.get_ref<const Value::object_t&>();
    if (x.size() != y.size()) return false;
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
      if (i->first != j->first || !same_data(i->second, j->second)) return false;
    return true;
  }
  return json::json_equal(a, b);
}

bool is_row_list(const Value& value) {
  if (!value.is_array()) return false;
  std::unordered_set<std::string> ids;
  for (const Value& row : value) {
    auto id = row_id(row);
    if (!id || !ids.insert(*id).second) return false;
  }
  return true;
}

std::expected<DataMerge, MergeRefusal> merge_tool_data(const Value& base, Value mine, const Value& theirs) {
  DataMerge out;
  Merger merger(out);
  DataPath path;
  auto merged = merger.value(path, &base, &mine, &theirs);
  if (merger.refusal) return std::unexpected(std::move(*merger.refusal));
  out.data = merged ? std::move(*merged) : Value();
  return out;
}

}  // namespace quorvel::factory
