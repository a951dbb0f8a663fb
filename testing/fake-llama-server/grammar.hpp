#pragma once
// The stand-in's reading of a request's "grammar": it is parsed with the rules
// of llama-server's GBNF reader, and looked at for what made the real model
// run away in it (white space that may repeat without limit).

#include <optional>
#include <string>
#include <string_view>

namespace fake_llama {

struct GrammarVerdict {
  // Why the real server would refuse the grammar (it answers 400 "failed to
  // parse grammar" then); none when it takes it.
  std::optional<std::string> error;
  // Some rule lets white space repeat without a bound (a "*", "+" or "{n,}"
  // over white space only, or a white-space rule that refers to itself). A
  // model held to such a grammar writes white space until its token limit.
  bool unbounded_white_space = false;
};

GrammarVerdict check_grammar(std::string_view text);

}  // namespace fake_llama
