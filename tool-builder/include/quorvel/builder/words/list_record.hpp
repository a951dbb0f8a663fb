#pragma once
// A list of the tool as a change request holds it: its key and its column
// names.

#include <string>
#include <vector>

namespace quorvel::builder {

struct ChangeListRecord {
  std::string key;
  std::vector<std::string> columns;
};

}  // namespace quorvel::builder
