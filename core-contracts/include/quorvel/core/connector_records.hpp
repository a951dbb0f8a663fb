#pragma once
// What a registered connector says about itself, as the engine and the
// commands are given it.

#include <string>
#include <vector>

namespace quorvel::core {

// Fields in declaration order. The block that describes an outside service
// comes with the connector registry.
struct ConnectorDescriptor {
  // The id that plan steps name; compared byte for byte.
  std::string connector_id;
  // The connector's name for people.
  std::string display_name;
  // What the connector does, as the planner shows it to the model.
  std::string description;
  std::vector<std::string> permissions_required;
  bool sample_only = false;

  bool operator==(const ConnectorDescriptor&) const = default;
};

}  // namespace quorvel::core
