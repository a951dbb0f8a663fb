#pragma once

// Fixture pages for the browser tests: text that C++ code produces (tool
// pages, app scripts, fallback pages), written into a temporary folder by
// quorvel_e2e_pages before a test file runs. Test-only; never part of the
// program.

#include <string>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::e2e {

struct FixtureFile {
  std::string name;  // a plain file name, e.g. "parts.html"; no folders
  std::string text;
};

using PageSetMaker = std::vector<FixtureFile> (*)();

// Registers the files of one test file: the set named "tool_page" belongs to
// e2e/tests/tool_page.test.mjs. Call it from a namespace-scope initialiser in
// a file under e2e/pages/; answers true so that it can initialise a constant.
bool register_page_set(const char* name, PageSetMaker make);

// A value as a fixture's JSON file holds it: pretty text, or null.
inline std::string json_text(const core::json::Value& value) {
  return core::json::to_text(value, core::json::Style::Pretty).value_or("null");
}

}  // namespace quorvel::e2e
