// Reading records from a value that was parsed before (command arguments,
// request bodies). Objects are met in ascending key order, so when several
// members are wrong the one whose key sorts first is named.

#include "quorvel/core/json_read.hpp"

namespace quorvel::core::json {

// Keeps the first message only: whatever fails while the callers unwind leaves it as it is. The
// false it returns lets a reader fail and return in one statement.
bool ValueSource::fail(std::string message) {
  if (!failed_) {
    failed_ = true;
    message_ = std::move(message);
  }
  return false;
}

// Moves the reading position to `value` while `read` runs, then puts it back, also when `read`
// fails. The answer is that of `read`, so it can be false without a message being kept.
bool ValueSource::with(const Value& value, ElementReader read) {
  const Value* saved = current_;
  current_ = &value;
  const bool ok = read();
  current_ = saved;
  return ok;
}

bool ValueSource::read_string(std::string& out, std::string_view expected) {
  if (failed_) return false;
  if (!current_->is_string()) {
    return fail("invalid type: " + describe_value(*current_) + ", expected " + std::string(expected));
  }
  out = current_->get_ref<const std::string&>();
  return true;
}

bool ValueSource::read_optional_string(std::optional<std::string>& out) {
  if (failed_) return false;
  if (current_->is_null()) {
    out.reset();
    return true;
  }
  // Read into a local first, so that `out` keeps its old content when the value is neither null
  // nor a string.
  std::string text;
  if (!read_string(text)) return false;
  out = std::move(text);
  return true;
}

bool ValueSource::read_bool(bool& out) {
  if (failed_) return false;
  if (!current_->is_boolean()) return fail("invalid type: " + describe_value(*current_) + ", expected a boolean");
  out = current_->get<bool>();
  return true;
}

bool ValueSource::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view type_word) {
  if (failed_) return false;
  const Value& v = *current_;
  const std::string word(type_word);
  // The unsigned test has to come first, because is_number_integer() is true for unsigned numbers
  // too. Read as a signed number, 2^63 would turn negative and be refused.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > max) return fail("invalid value: " + describe_value(v) + ", expected " + word);
    out = u;
    return true;
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    // The sign is tested before the cast: -1 would become 2^64 - 1 and pass when `max` is that
    // large.
    if (i < 0 || static_cast<std::uint64_t>(i) > max) return fail("invalid value: " + describe_value(v) + ", expected " + word);
    out = static_cast<std::uint64_t>(i);
    return true;
  }
  return fail("invalid type: " + describe_value(v) + ", expected " + word);
}

bool ValueSource::read_value(Value& out) {
  if (failed_) return false;
  out = *current_;
  return true;
}

bool ValueSource::read_list(ElementReader element) {
  if (failed_) return false;
  if (!current_->is_array()) return fail("invalid type: " + describe_value(*current_) + ", expected a sequence");
  const Value* saved = current_;
  for (const auto& e : saved->get_ref<const Value::array_t&>()) {
    current_ = &e;
    // An element reader that answers false ends the walk, but the list fails only if a message was
    // kept. A reader can so stop early and still have read_list answer true.
    if (!element()) break;
  }
  current_ = saved;
  return !failed_;
}

bool ValueSource::read_null(bool& is_null) {
  if (failed_) return false;
  is_null = current_->is_null();
  return true;
}

// Takes a struct as an array, by position, or as an object, by key. What `field` answers is not
// looked at, so a field reader must report trouble through this source, where failed_ shows it.
bool ValueSource::read_struct(const StructShape& shape, FieldReader field) {
  if (failed_) return false;
  const Value* saved = current_;
  const std::size_t n = shape.keys.size();
  if (saved->is_array()) {
    const auto& arr = saved->get_ref<const Value::array_t&>();
    for (std::size_t i = 0; i < n && !failed_; ++i) {
      // With three keys and two elements, index 2 has no element: a required field fails with
      // "invalid length 2", an optional one is passed over without a call to `field`.
      if (i < arr.size()) {
        current_ = &arr[i];
        field(i);
        current_ = saved;
      } else if (shape.required(i)) {
        fail("invalid length " + std::to_string(i) + ", expected struct " + std::string(shape.name) + " with " +
             std::to_string(n) + " elements");
      }
    }
    // Tested after the fields, so a wrong element is named before a surplus one.
    if (!failed_ && arr.size() > n) {
      fail("invalid length " + std::to_string(arr.size()) + ", expected fewer elements in array");
    }
    return !failed_;
  }
  if (saved->is_object()) {
    // Bit i stands for shape.keys[i], which holds for shapes of up to 64 keys.
    std::uint64_t seen = 0;
    for (const auto& [key, member] : saved->get_ref<const Value::object_t&>()) {
      // A key that the shape does not have matches nothing here and is passed over without an
      // error.
      for (std::size_t i = 0; i < n; ++i) {
        if (shape.keys[i] == key) {
          seen |= std::uint64_t{1} << i;
          current_ = &member;
          field(i);
          current_ = saved;
          break;
        }
      }
      if (failed_) return false;
    }
    // Missing fields are looked for once the members present have been read, and in the order of
    // the shape, so a wrong member is named before a missing one.
    for (std::size_t i = 0; i < n; ++i) {
      if (shape.required(i) && !((seen >> i) & 1U)) return fail("missing field `" + std::string(shape.keys[i]) + "`");
    }
    return true;
  }
  return fail("invalid type: " + describe_value(*saved) + ", expected struct " + std::string(shape.name));
}

// Accepts a variant as its bare name or as an object whose one key is the name and whose member is
// null: "a" and {"a": null} give the same index.
bool ValueSource::read_unit_enum(std::span<const std::string_view> variants, std::size_t& index) {
  if (failed_) return false;
  const Value& v = *current_;
  auto match = [&](const std::string& name) {
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (variants[i] == name) {
        index = i;
        return true;
      }
    }
    return fail(unknown_variant_message(name, variants));
  };
  if (v.is_string()) return match(v.get_ref<const std::string&>());
  if (v.is_object()) {
    // This refuses the empty object too, which begin() below relies on.
    if (v.size() != 1) return fail("invalid value: map, expected map with a single key");
    const auto& [name, member] = *v.get_ref<const Value::object_t&>().begin();
    if (!match(name)) return false;
    // `index` is already set here, so it counts only when the call answers true.
    if (!member.is_null()) return fail("invalid type: " + describe_value(member) + ", expected unit");
    return true;
  }
  return fail("invalid type: " + describe_value(v) + ", expected string or map");
}

}  // namespace quorvel::core::json
