#pragma once
// An internet service the wiring pass may offer a tool.

#include <string>
#include <vector>

namespace quorvel::builder {

struct ServiceEntry {
  std::string name;
  std::vector<std::string> needs;
  std::vector<std::string> gives;
  std::string description;
  bool sends = false;  // a service that sends (mail, messages) rather than fetches
};

}  // namespace quorvel::builder
