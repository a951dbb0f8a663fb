#pragma once
// Members and text elements of JSON values, read without failing: the core
// kit's (quorvel/core/json_members.hpp), which the parts library reads its
// files with too, under the names the builder's steps use.

#include "quorvel/core/json_members.hpp"

namespace quorvel::builder {

using core::collect_json_key_strings;
using core::collect_json_strings;
using core::json_array_elements;
using core::json_member;
using core::json_value_at_path;

}  // namespace quorvel::builder
