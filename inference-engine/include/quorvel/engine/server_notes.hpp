#pragma once
// What is said in the log about a model server, once per server and topic
// for the whole run: a feature the engine relies on that the server lacks
// (an adapter list, token probabilities in the form the decisions read), or
// a key it refuses. A server at an address of the person's choosing may be
// of any build; rather than skip its decisions without a word, the engine
// says so once.

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::engine {

// Logs `text` (a warning) unless a note of this topic was already said for
// this base URL. Any thread may call it.
void note_server_once(std::string_view base_url, std::string_view topic, std::string_view text);

// Every note said so far, oldest first.
std::vector<std::string> server_notes();

}  // namespace quorvel::engine
