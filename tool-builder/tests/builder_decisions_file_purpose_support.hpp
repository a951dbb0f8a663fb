#pragma once
// Attached files and the tool requests that carry them, for the tests of
// what each attached file is for.

#include <string>
#include <utility>
#include <vector>

#include "quorvel/core/records.hpp"

namespace file_purpose_test {

inline quorvel::core::BlueprintAttachedFile file(std::string name, std::string content, std::string purpose = "",
                                                 std::string kind_label = "") {
  return quorvel::core::BlueprintAttachedFile{std::move(name), std::move(content), std::move(kind_label),
                                              std::move(purpose)};
}

// A request of tool "app-7" with the words typed and the files attached.
inline quorvel::core::CompilePatchRequest request(std::string prompt,
                                                  std::vector<quorvel::core::BlueprintAttachedFile> files) {
  quorvel::core::CompilePatchRequest r;
  r.app_id = "app-7";
  r.prompt = std::move(prompt);
  r.attached_files = std::move(files);
  return r;
}

inline std::vector<std::string> names_of(const std::vector<quorvel::core::BlueprintAttachedFile>& files) {
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.filename);
  return names;
}

}  // namespace file_purpose_test
