#pragma once
// The document reader workers tests run: the stand-in
// (fake-nolk-worker/src/ingest/worker.js, whose header lists what a
// document's first line makes it do), the real one in its source folder
// (nolk-ingest/worker, its npm packages installed by
// scripts/front-end-deps.sh), and the Node that runs them.

#include <filesystem>

namespace quorvel::testing {

// Reader folders: each script is <folder>/src/ingest/worker.js.
std::filesystem::path fake_nolk_folder();
std::filesystem::path real_nolk_folder();
std::filesystem::path nolk_script_in(const std::filesystem::path& folder);
std::filesystem::path test_node();

}  // namespace quorvel::testing
