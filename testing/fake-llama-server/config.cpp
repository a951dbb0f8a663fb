/*
 * Turns a command line and a JSON script into the Options and Script structs that config.hpp
 * declares, and answers the questions that depend on both. Parsing functions return an empty
 * optional on success and a StartupError otherwise, having filled their out parameter as far as
 * they got, so its contents mean something only after success. The command line can be read
 * without a script, but check_flags_for_version and lora_paths compare against the build number in
 * the script, so they come after both are loaded. Script text passes through ScriptReader, which
 * walks the parsed JSON from the top down and stops at the first mistake.
 */
#include "config.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <string_view>

namespace fake_llama {

namespace {

// Reads in binary mode, so line ends arrive unchanged and the key file code has to deal with "\r"
// itself. A read error part way through throws away what was already read instead of returning a
// truncated text.
std::optional<std::string> read_whole_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::string text;
  char buf[65536];
  for (;;) {
    std::size_t n = std::fread(buf, 1, sizeof buf, f);
    text.append(buf, n);
    // A short read means either end of file or an error; ferror below tells them apart. A file of
    // exactly 65536 bytes takes a second pass that reads 0 bytes and ends here.
    if (n < sizeof buf) break;
  }
  // Has to be asked before fclose, after which the stream may no longer be used.
  bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) return std::nullopt;
  return text;
}

// Accepts a text only if all of it is digits that fit 64 bits. "80a" fails because from_chars
// stops at the "a", short of the end; "-1", "+1" and " 1" fail at their first character, and a
// number too large comes back with an error code. Leading zeros are fine: "0080" gives 80.
std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Code 1 marks a command line that is refused; bad_script below uses 2, so a test can tell the two
// apart by the exit code.
StartupError usage(std::string message) {
  return {1, std::move(message)};
}
StartupError bad_script(std::string message) {
  return {2, "script: " + std::move(message)};
}

// The flags of the real server that the engine uses, under each of their
// names, and the stand-in's own two. Any other flag is refused, as the real
// server refuses it.
const std::map<std::string_view, std::string_view> kValueFlags = {
    {"-m", "-m"},
    {"--model", "-m"},
    {"--mmproj", "--mmproj"},
    {"--host", "--host"},
    {"--port", "--port"},
    {"--api-key", "--api-key"},
    {"--api-key-file", "--api-key-file"},
    {"-ngl", "-ngl"},
    {"--gpu-layers", "-ngl"},
    {"--n-gpu-layers", "-ngl"},
    {"-fa", "-fa"},
    {"--flash-attn", "-fa"},
    {"-c", "-c"},
    {"--ctx-size", "-c"},
    {"--cache-reuse", "--cache-reuse"},
    {"--lora", "--lora"},
    {"--reasoning-format", "--reasoning-format"},
    {"--script", "--script"},
    {"--log", "--log"},
};
// Flags that take no value. They are looked up before kValueFlags, and the word after one of them
// is read as a flag of its own.
const std::set<std::string_view> kSwitches = {"--jinja", "--lora-init-without-apply", "--version", "--help", "-h"};

// Keeps empty pieces: "a,,b" gives "a", "" and "b", a trailing comma adds an empty last piece, and
// an empty value gives one empty piece. The result therefore has at least one element.
std::vector<std::string> split_commas(const std::string& value) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = value.find(',', from);
    out.push_back(value.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) return out;
    from = comma + 1;
  }
}

}  // namespace

// Copies argv into out.args first and then walks that copy by index. The first mistake ends the
// walk. The key file and the environment fallbacks wait until all flags are known, because they
// depend on which flags were given.
std::optional<StartupError> parse_command_line(int argc, char** argv, Options& out) {
  std::optional<std::string> key_file;
  for (int i = 1; i < argc; ++i) out.args.emplace_back(argv[i]);
  for (std::size_t i = 0; i < out.args.size(); ++i) {
    // This reference, and the one to the value below, point into out.args. They stay valid because
    // the vector was filled completely before this loop; adding to it in here could leave them
    // dangling.
    const std::string& flag = out.args[i];
    if (kSwitches.contains(flag)) {
      if (flag == "--lora-init-without-apply") out.lora_init_without_apply = true;
      if (flag == "--version") out.version_requested = true;
      if (flag == "--help" || flag == "-h") out.help_requested = true;
      continue;
    }
    const auto known = kValueFlags.find(flag);
    // Stray words without a dash end up here too, since there are no positional arguments.
    if (known == kValueFlags.end()) return usage("error: invalid argument: " + flag);
    // The map folds aliases into one name, so the comparisons below need a single spelling:
    // "--ctx-size" arrives as "-c". Error messages use flag instead, to show what the user typed.
    const std::string_view name = known->second;
    // A repeated --lora depends on the build (lora_paths); any other flag
    // keeps its last value.
    if (name == "-fa" && (i + 1 >= out.args.size() || out.args[i + 1].starts_with("-"))) {
      // The switch form of older builds; which form counts depends on the
      // version (check_flags_for_version).
      out.flash_attn = "";
      // The next word is not consumed: in "-fa -c 4096" the following pass reads "-c" as a flag.
      // In "-fa on" this branch is not taken and "on" becomes the value.
      continue;
    }
    if (i + 1 >= out.args.size()) return usage("error: option " + flag + " needs a value");
    // Moving i here keeps the loop from reading the value as a flag. A value may itself start with
    // "-"; only -fa treats such a word as the next flag.
    const std::string& value = out.args[++i];
    if (name == "-m") {
      out.model = value;
    } else if (name == "--mmproj") {
      out.mmproj = value;
    } else if (name == "--host") {
      out.host = value;
    } else if (name == "--port") {
      auto port = parse_decimal(value);
      // The range is checked on the 64-bit number, before the cast to 16 bits, where 65536 would
      // turn into 0.
      if (!port || *port == 0 || *port > 65535) return usage("error: invalid port: " + value);
      out.port = static_cast<std::uint16_t>(*port);
    } else if (name == "--api-key") {
      out.api_key = value;
    } else if (name == "--api-key-file") {
      // Only the path is kept for now; the file is opened after the loop.
      key_file = value;
    } else if (name == "--lora") {
      out.lora_values.push_back(value);
    } else if (name == "-fa") {
      out.flash_attn = value;
    } else if (name == "-c") {
      const auto tokens = parse_decimal(value);
      if (!tokens) return usage("error: invalid context size: " + value);
      // 0 stands for the model's own, as on the real server.
      if (*tokens > 0) out.context_tokens = *tokens;
    } else if (name == "--script") {
      out.script_path = value;
    } else if (name == "--log") {
      out.log_path = value;
    }
    // -ngl, --cache-reuse and --reasoning-format only need to be there.
  }
  // Running after the loop makes the key from the file replace one from --api-key, whichever came
  // first on the command line. With --version or --help the file is not opened, so a missing one
  // does not stop those from printing.
  if (key_file && !out.version_requested && !out.help_requested) {
    auto text = read_whole_file(*key_file);
    if (!text) return usage("error: cannot read the key file " + *key_file);
    // Without a newline find returns npos, and substr then takes the whole text. With "abc\r\n"
    // this line leaves "abc\r" and the next one "abc".
    std::string key = text->substr(0, text->find('\n'));
    if (!key.empty() && key.back() == '\r') key.pop_back();
    // An empty first line is an error even if later lines hold text.
    if (key.empty()) return usage("error: the key file " + *key_file + " holds no key");
    out.api_key = std::move(key);
  }
  // The environment counts only when the flag was not given, and a variable set to the empty
  // string is treated as unset. The log path below follows the same rule.
  if (!out.script_path) {
    if (const char* env = std::getenv("QUORVEL_FAKE_LLAMA_SCRIPT"); env && *env) out.script_path = env;
  }
  if (!out.log_path) {
    if (const char* env = std::getenv("QUORVEL_FAKE_LLAMA_LOG"); env && *env) out.log_path = env;
  }
  return std::nullopt;
}

// Kept apart from parse_command_line because the build number comes from the script. An absent
// flash_attn means the flag was not given; an empty one means it stood without a value. Build 6249
// accepts a bare "-fa" and refuses "-fa on", while 6250 accepts "-fa on" and refuses the bare
// form.
std::optional<StartupError> check_flags_for_version(const Options& options, const Script& script) {
  if (!options.flash_attn) return std::nullopt;
  const std::string& value = *options.flash_attn;
  if (script.version < kFirstBuildWithFlashAttnValue) {
    // -fa is a switch there, so its value is a stray word.
    if (!value.empty()) return usage("error: invalid argument: " + value);
    return std::nullopt;
  }
  // The switch form arrives here as an empty value and is refused like an unknown word, with '' in
  // the message.
  if (value != "on" && value != "off" && value != "auto")
    return usage("error: unknown value for --flash-attn: '" + value + "'");
  return std::nullopt;
}

// With "--lora a --lora b,c", build 6999 gives the two paths "a" and "b,c", the comma being part
// of the name. Build 7000 adds the warning and gives "b" and "c", dropping "a". Warnings are
// appended, so earlier entries in the vector stay.
std::vector<std::string> lora_paths(const Options& options, const Script& script, std::vector<std::string>& warnings) {
  if (script.version < kFirstBuildWithLoraList) return options.lora_values;
  // Needed before the call to back() below, which is undefined on an empty vector.
  if (options.lora_values.empty()) return {};
  if (options.lora_values.size() > 1)
    warnings.push_back(
        "DEPRECATED: argument '--lora' specified multiple times, use comma-separated values instead (only last value "
        "will be used)");
  return split_commas(options.lora_values.back());
}

// A help_output in the script replaces everything. Otherwise the wording for --lora and -fa
// follows the same build limits that lora_paths and check_flags_for_version use, so the help
// agrees with what the flags accept. A change to one of those limits reaches both through the
// shared constants.
std::string help_text(const Script& script) {
  if (script.help_output) return *script.help_output;
  const char* lora = script.version < kFirstBuildWithLoraList
                         ? "path to LoRA adapter (can be repeated to use multiple adapters)"
                         : "path to LoRA adapter (use comma-separated values to load multiple\n"
                           "                                        adapters)";
  const char* flash_attn = script.version < kFirstBuildWithFlashAttnValue
                               ? "-fa,   --flash-attn                     enable Flash Attention (default: disabled)\n"
                               : "-fa,   --flash-attn [on|off|auto]       set Flash Attention use ('on', 'off', or "
                                 "'auto', default: 'auto')\n"
                                 "                                        (env: LLAMA_ARG_FLASH_ATTN)\n";
  // The flash_attn text ends with its own newline and the lora text does not, hence the separate
  // "\n" after the latter. The std::string at the front makes the + signs join strings, as two
  // char pointers cannot be added.
  return std::string(
             "----- common params -----\n\n"
             "-h,    --help, --usage                  print usage and exit\n"
             "--version                               show version and build info\n"
             "-m,    --model FNAME                    model path to load\n") +
         flash_attn + "--lora FNAME                            " + lora +
         "\n"
         "--lora-scaled FNAME SCALE               path to LoRA adapter with user defined scaling\n";
}

// The build number printed is the one that drives the version checks, unless the script gives its
// own text. In that case the two are independent and nothing here compares them.
std::string version_text(const Script& script) {
  if (script.version_output) return *script.version_output;
  return "version: " + std::to_string(script.version) +
         " (f4ce11a)\nbuilt with cc (Debian 12.2.0-14) 12.2.0 for x86_64-linux-gnu\n";
}

namespace {

// Checks and converts a parsed script. The read methods return true on success; on a mistake they
// record it in error and return false, which callers pass straight up, so error is set exactly
// when read_script returns false. The where and what arguments carry the path to the current value
// and grow on the way down, for example rules[0].answers[2].status.
class ScriptReader {
 public:
  std::optional<StartupError> error;

  // Returns false so that callers can write "return fail(...)". The first message is kept and
  // later ones are ignored, which leaves the most specific mistake in place.
  bool fail(std::string message) {
    if (!error) error = bad_script(std::move(message));
    return false;
  }

  // Also makes sure the value is an object, which the callers rely on when they look up or iterate
  // members right after it.
  bool check_members(const Value& object, const std::set<std::string_view>& known, const std::string& where) {
    if (!object.is_object()) return fail(where + " must be an object");
    for (const auto& [name, value] : object.items()) {
      if (!known.contains(name)) return fail("unknown member \"" + name + "\" in " + where);
    }
    return true;
  }

  // Unsigned numbers are compared before the cast, so one above the signed 64-bit maximum is
  // refused and cannot wrap to a negative. That comparison casts max to unsigned, so max must not
  // be negative. When false is returned, out may already hold the refused number.
  bool read_int(const Value& v, const std::string& what, std::int64_t min, std::int64_t max, std::int64_t& out) {
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(max)) return fail(what + " is out of range");
      out = static_cast<std::int64_t>(u);
    } else if (v.is_number_integer()) {
      out = v.get<std::int64_t>();
    } else {
      return fail(what + " must be an integer");
    }
    if (out < min || out > max) return fail(what + " is out of range");
    return true;
  }

  // Picked by the type of out; the call inside passes a 64-bit variable and so reaches the
  // overload above, not itself. The narrowing cast loses nothing as long as min and max fit an
  // int, which a new caller has to respect. On failure out is left unchanged.
  bool read_int(const Value& v, const std::string& what, std::int64_t min, std::int64_t max, int& out) {
    std::int64_t wide = 0;
    if (!read_int(v, what, min, max, wide)) return false;
    out = static_cast<int>(wide);
    return true;
  }

  // The lower bound of 0 refuses negatives, which the cast would otherwise turn into huge sizes.
  bool read_size(const Value& v, const std::string& what, std::size_t& out) {
    std::int64_t wide = 0;
    if (!read_int(v, what, 0, std::numeric_limits<std::int64_t>::max(), wide)) return false;
    out = static_cast<std::size_t>(wide);
    return true;
  }

  bool read_string(const Value& v, const std::string& what, std::string& out) {
    if (!v.is_string()) return fail(what + " must be a string");
    out = v.get<std::string>();
    return true;
  }

  // Pairs of hexadecimal digits, either case.
  bool read_hex(std::string_view hex, const std::string& what, std::string& out) {
    const auto digit = [](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // An even length is what makes hex[i + 1] in the loop a valid index. An empty text passes and
    // gives no bytes.
    if (hex.size() % 2 != 0) return fail(what + " must hold pairs of hexadecimal digits");
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      const int high = digit(hex[i]);
      const int low = digit(hex[i + 1]);
      if (high < 0 || low < 0) return fail(what + " must hold pairs of hexadecimal digits");
      // "4a" gives 4 * 16 + 10 = 74, the letter J, and "ff" gives the single byte 255, which is
      // how a script can spell bytes that are not UTF-8.
      out.push_back(static_cast<char>(high * 16 + low));
    }
    return true;
  }

  bool read_bool(const Value& v, const std::string& what, bool& out) {
    if (!v.is_boolean()) return fail(what + " must be true or false");
    out = v.get<bool>();
    return true;
  }

  // A string becomes a raw line, and an object becomes either a delta or an error. Content and
  // reasoning are copied without a type check. The caller passes a fresh Event, since the check
  // for mixed members looks at what out already holds.
  bool read_event(const Value& v, const std::string& where, Event& out) {
    if (v.is_string()) {
      out.raw_line = v.get<std::string>();
      return true;
    }
    if (!check_members(v, {"content", "reasoning_content", "error", "error_line"}, where)) return false;
    if (v.contains("content")) out.content = v.at("content");
    if (v.contains("reasoning_content")) out.reasoning_content = v.at("reasoning_content");
    for (const char* name : {"error", "error_line"}) {
      if (!v.contains(name)) continue;
      const Value& given = v.at(name);
      if (!given.is_string() && !given.is_object()) return fail(where + "." + name + " must be a string or an object");
      // The deltas were stored before this loop, so an error beside content is caught here. Having
      // both error forms is caught on the second pass, when out.error is already set.
      if (out.content || out.reasoning_content || out.error || out.error_line)
        return fail(where + " has an error and something else");
      // A bare message stands for the error object the real server sends.
      Value error = given;
      // "busy" becomes an object with code 500, message "busy" and type "server_error". An object
      // is taken as written, so a script can choose another code that way.
      if (given.is_string()) {
        error = Value::object();
        error["code"] = 500;
        error["message"] = given;
        error["type"] = "server_error";
      }
      (std::string_view(name) == "error" ? out.error : out.error_line) = std::move(error);
    }
    return true;
  }

  // Appends to out, so callers pass an empty list. An empty array is refused because a condition
  // without texts would ask for nothing.
  bool read_texts(const Value& v, const std::string& what, std::vector<std::string>& out) {
    if (v.is_string()) {
      out.push_back(v.get<std::string>());
      return true;
    }
    if (!v.is_array() || v.empty()) return fail(what + " must be a text or a non-empty list of texts");
    for (const auto& item : v) {
      if (!item.is_string()) return fail(what + " must be a text or a non-empty list of texts");
      out.push_back(item.get<std::string>());
    }
    return true;
  }

  // Shared by rules and routes. An empty list is refused because the last answer is the one that
  // repeats, so there has to be one. The index goes into the path only for a list; a lone answer
  // keeps the plain path.
  bool read_replies(const Value& replies, const std::string& where, std::vector<Reply>& list) {
    if (replies.is_object()) {
      // A lone answer stands for a list of one.
      Reply r;
      if (!read_reply(replies, where, r)) return false;
      list.push_back(std::move(r));
      return true;
    }
    if (!replies.is_array() || replies.empty())
      return fail(where + " must be an answer or a non-empty list of answers");
    for (std::size_t i = 0; i < replies.size(); ++i) {
      Reply r;
      if (!read_reply(replies[i], where + "[" + std::to_string(i) + "]", r)) return false;
      list.push_back(std::move(r));
    }
    return true;
  }

  // For "GET /x" the space is at 3, the length 6 is greater than 4, and character 4 is the slash.
  // A missing method (" /x") or path ("GET ") is refused. The length test comes before the
  // indexing and protects it. The method itself is not checked against a list.
  bool read_route_name(const std::string& route, const std::string& where) {
    auto space = route.find(' ');
    if (space == std::string::npos || space == 0 || route.size() <= space + 1 || route[space + 1] != '/')
      return fail(where + ": a route is written \"METHOD /path\"");
    return true;
  }

  // Requires "when" with at least one condition and exactly one of "answer" and "answers". The
  // index serves to name the rule in messages and as its default name.
  bool read_rule(const Value& v, std::size_t index, Rule& out) {
    const std::string where = "rules[" + std::to_string(index) + "]";
    if (!check_members(v, {"name", "route", "when", "answer", "answers"}, where)) return false;
    // Set first, so that a rule without a name is still identifiable, as "rules[3]" for the fourth
    // one.
    out.name = where;
    if (v.contains("name") && !read_string(v.at("name"), where + ".name", out.name)) return false;
    if (v.contains("route")) {
      std::string route;
      if (!read_string(v.at("route"), where + ".route", route) || !read_route_name(route, where + ".route"))
        return false;
      out.route = std::move(route);
    }
    if (!v.contains("when")) return fail(where + " needs \"when\"");
    static const std::map<std::string_view, Field> fields = {{"system", Field::System},
                                                             {"user", Field::User},
                                                             {"schema", Field::Schema},
                                                             {"prompt", Field::Prompt},
                                                             {"body", Field::Body}};
    const Value& when = v.at("when");
    if (!when.is_object() || when.empty()) return fail(where + ".when must be an object with at least one member");
    for (const auto& [name, texts] : when.items()) {
      const auto field = fields.find(name);
      if (field == fields.end()) return fail("unknown member \"" + name + "\" in " + where + ".when");
      std::vector<std::string> list;
      if (!read_texts(texts, where + ".when." + name, list)) return false;
      out.when.emplace_back(field->second, std::move(list));
    }
    // The two tests are equal when both members are present or both are missing, so one comparison
    // refuses either case.
    if (v.contains("answer") == v.contains("answers")) return fail(where + " needs either \"answer\" or \"answers\"");
    if (v.contains("answer")) {
      // read_replies would also take a list here. This check, and its counterpart for "answers"
      // below, tie the singular name to an object and the plural one to a list.
      if (!v.at("answer").is_object()) return fail(where + ".answer must be an answer object");
      return read_replies(v.at("answer"), where + ".answer", out.replies);
    }
    if (!v.at("answers").is_array()) return fail(where + ".answers must be a non-empty list of answers");
    return read_replies(v.at("answers"), where + ".answers", out.replies);
  }

  // A new member has to be added both to this set and to the chain of branches below. In the set
  // alone it would be accepted and silently ignored; in the chain alone it would be refused as
  // unknown. Rules about combinations come after the loop, when all members have been seen.
  bool read_reply(const Value& v, const std::string& where, Reply& out) {
    static const std::set<std::string_view> known = {"status",
                                                     "delay_ms",
                                                     "drop",
                                                     "exit",
                                                     "headers",
                                                     "content_type",
                                                     "body",
                                                     "json",
                                                     "content",
                                                     "content_hex",
                                                     "not_utf8",
                                                     "reasoning_content",
                                                     "events",
                                                     "done",
                                                     "line_end",
                                                     "top_logprobs",
                                                     "probs",
                                                     "completion_probabilities",
                                                     "split_at",
                                                     "chunk_bytes",
                                                     "chunk_delay_ms",
                                                     "chunked",
                                                     "drop_after_bytes"};
    if (!check_members(v, known, where)) return false;
    for (const auto& [name, member] : v.items()) {
      const std::string what = where + "." + name;
      bool ok = true;
      if (name == "status") {
        int status = 0;
        ok = read_int(member, what, 200, 999, status);
        // The assignment happens even if the read failed; the check of ok at the end of the pass
        // then returns before the value is used. Several branches below work the same way.
        out.status = status;
      } else if (name == "delay_ms") {
        ok = read_int(member, what, 0, std::numeric_limits<int>::max(), out.delay_ms);
      } else if (name == "drop") {
        ok = read_bool(member, what, out.drop);
      } else if (name == "exit") {
        int code = 0;
        ok = read_int(member, what, 0, 255, code);
        out.exit_code = code;
      } else if (name == "headers") {
        if (!member.is_object()) return fail(what + " must be an object");
        for (const auto& [header, text] : member.items()) {
          std::string value;
          if (!read_string(text, what + "." + header, value)) return false;
          // Header values must be strings in the script, so a numeric header is written in quotes.
          out.headers.emplace_back(header, std::move(value));
        }
      } else if (name == "content_type") {
        std::string text;
        ok = read_string(member, what, text);
        out.content_type = std::move(text);
      } else if (name == "body") {
        std::string text;
        ok = read_string(member, what, text);
        out.body = std::move(text);
      } else if (name == "json") {
        out.json = member;
      } else if (name == "content") {
        out.content = member;
      } else if (name == "content_hex") {
        std::string hex;
        // emplace runs only once the string has been read, and read_hex then fills the new string
        // in place. An empty "content_hex" still leaves content_bytes set, so it counts as given
        // in the checks after the loop.
        ok = read_string(member, what, hex) && read_hex(hex, what, out.content_bytes.emplace());
      } else if (name == "not_utf8") {
        std::string form;
        ok = read_string(member, what, form);
        if (ok && form == "replaced")
          out.not_utf8 = NotUtf8::Replaced;
        else if (ok && form == "unreadable")
          out.not_utf8 = NotUtf8::Unreadable;
        else if (ok)
          return fail(what + " must be \"replaced\" or \"unreadable\"");
      } else if (name == "reasoning_content") {
        out.reasoning_content = member;
      } else if (name == "events") {
        if (!member.is_array()) return fail(what + " must be an array");
        std::vector<Event> events;
        for (std::size_t i = 0; i < member.size(); ++i) {
          Event e;
          if (!read_event(member[i], what + "[" + std::to_string(i) + "]", e)) return false;
          events.push_back(std::move(e));
        }
        // Set even for an empty array, which keeps "no events" distinct from "events not given".
        out.events = std::move(events);
      } else if (name == "done") {
        ok = read_bool(member, what, out.done);
      } else if (name == "line_end") {
        ok = read_string(member, what, out.line_end);
        if (ok && out.line_end != "\n" && out.line_end != "\r\n") return fail(what + " must be \"\\n\" or \"\\r\\n\"");
      } else if (name == "top_logprobs") {
        out.top_logprobs = member;
      } else if (name == "probs") {
        out.probs = member;
      } else if (name == "completion_probabilities") {
        out.completion_probabilities = member;
      } else if (name == "split_at") {
        if (!member.is_array()) return fail(what + " must be an array");
        for (const auto& offset : member) {
          std::size_t at = 0;
          if (!read_size(offset, what + "[]", at)) return false;
          // [5, 9] passes, while [5, 5] and [9, 5] are refused. The first offset has nothing
          // before it to compare with, so it may be 0.
          if (!out.split_at.empty() && at <= out.split_at.back()) return fail(what + " must rise strictly");
          out.split_at.push_back(at);
        }
      } else if (name == "chunk_bytes") {
        ok = read_size(member, what, out.chunk_bytes);
        // 0 is the field's default and stands for "not given", so a script may not write it. The
        // check against split_at below depends on this.
        if (ok && out.chunk_bytes == 0) return fail(what + " must be at least 1");
      } else if (name == "chunk_delay_ms") {
        ok = read_int(member, what, 0, std::numeric_limits<int>::max(), out.chunk_delay_ms);
      } else if (name == "chunked") {
        bool chunked = false;
        ok = read_bool(member, what, chunked);
        // Stored as an optional, so an explicit false differs from leaving the member out.
        out.chunked = chunked;
      } else if (name == "drop_after_bytes") {
        std::size_t n = 0;
        ok = read_size(member, what, n);
        out.drop_after_bytes = n;
      }
      if (!ok) return false;
    }
    // These pairs would give two sources for the same thing, or, for not_utf8, a setting with
    // nothing to apply to. An empty split_at list counts as not given.
    if (out.body && out.json) return fail(where + " has both body and json");
    if (out.content && out.content_bytes) return fail(where + " has both content and content_hex");
    if (out.not_utf8 && !out.content_bytes) return fail(where + " has not_utf8 without content_hex");
    if (!out.split_at.empty() && out.chunk_bytes != 0) return fail(where + " has both split_at and chunk_bytes");
    return true;
  }

  // No member is required, so "{}" leaves the defaults of Script in place. As in read_reply, the
  // list of known names and the branches must be kept in step.
  bool read_script(const Value& v, Script& out) {
    if (!check_members(v,
                       {"version", "version_output", "help_output", "loading_ms", "never_healthy", "exit_code",
                        "exit_after_ms", "stderr", "template", "ping_ms", "plain_cancel_ms", "rules", "routes"},
                       "the script"))
      return false;
    for (const auto& [name, member] : v.items()) {
      bool ok = true;
      if (name == "version") {
        // Read through a 64-bit variable because the allowed range goes up to the unsigned 32-bit
        // maximum, which an int cannot hold.
        std::int64_t build = 0;
        ok = read_int(member, name, 0, std::numeric_limits<std::uint32_t>::max(), build);
        out.version = static_cast<std::uint32_t>(build);
      } else if (name == "version_output" || name == "help_output") {
        std::string text;
        ok = read_string(member, name, text);
        (name == "version_output" ? out.version_output : out.help_output) = std::move(text);
      } else if (name == "loading_ms") {
        ok = read_int(member, name, 0, std::numeric_limits<int>::max(), out.loading_ms);
      } else if (name == "never_healthy") {
        ok = read_bool(member, name, out.never_healthy);
      } else if (name == "exit_code") {
        int code = 0;
        ok = read_int(member, name, 0, 255, code);
        out.exit_code = code;
      } else if (name == "exit_after_ms") {
        ok = read_int(member, name, 0, std::numeric_limits<int>::max(), out.exit_after_ms);
      } else if (name == "stderr") {
        ok = read_string(member, name, out.stderr_text);
      } else if (name == "template") {
        std::string form;
        ok = read_string(member, name, form);
        if (ok && form == "catalogue")
          out.chat_template = ChatTemplate::Catalogue;
        else if (ok && form == "chatml")
          out.chat_template = ChatTemplate::ChatMl;
        else if (ok)
          return fail("template must be \"catalogue\" or \"chatml\"");
      } else if (name == "ping_ms") {
        // The smallest interval is 1, as for plain_cancel_ms below, whereas the delays above may
        // be 0.
        ok = read_int(member, name, 1, std::numeric_limits<int>::max(), out.held_ping_ms);
      } else if (name == "plain_cancel_ms") {
        ok = read_int(member, name, 1, std::numeric_limits<int>::max(), out.plain_cancel_ms);
      } else if (name == "rules") {
        if (!member.is_array()) return fail("rules must be a list");
        for (std::size_t i = 0; i < member.size(); ++i) {
          Rule rule;
          if (!read_rule(member[i], i, rule)) return false;
          // The order of the script is kept, because rules are tried in that order.
          out.rules.push_back(std::move(rule));
        }
      } else if (name == "routes") {
        if (!member.is_object()) return fail("routes must be an object");
        for (const auto& [route, replies] : member.items()) {
          const std::string where = "routes[\"" + route + "\"]";
          if (!read_route_name(route, where)) return false;
          std::vector<Reply> list;
          if (!read_replies(replies, where, list)) return false;
          out.routes[route] = std::move(list);
        }
      }
      if (!ok) return false;
    }
    // Checked after the loop because the two members can come in either order. An explicit
    // exit_after_ms of 0 equals the default and passes without an exit_code.
    if (out.exit_after_ms > 0 && !out.exit_code) return fail("exit_after_ms needs exit_code");
    return true;
  }
};

}  // namespace

// Text that is not JSON and JSON of the wrong shape both come back with code 2. Rules are appended
// to out, so it should be a fresh Script.
std::optional<StartupError> parse_script(std::string_view text, Script& out) {
  auto value = quorvel::core::json::parse(text);
  if (!value) return bad_script("not JSON: " + value.error().message());
  ScriptReader reader;
  reader.read_script(*value, out);
  return reader.error;
}

// Defaults are merged into the parsed JSON before ScriptReader sees it, so they face the same
// checks as the script, including the one for unknown members and the one that ties exit_after_ms
// to exit_code.
std::optional<StartupError> load_script(const std::optional<std::string>& path, Script& out) {
  std::string text = "{}";
  if (path) {
    auto read = read_whole_file(*path);
    if (!read) return bad_script("cannot read " + *path);
    text = std::move(*read);
  }
  const char* defaults = std::getenv("QUORVEL_FAKE_LLAMA_DEFAULTS");
  if (defaults == nullptr || *defaults == '\0') return parse_script(text, out);
  auto given = quorvel::core::json::parse(defaults);
  if (!given || !given->is_object()) return bad_script("QUORVEL_FAKE_LLAMA_DEFAULTS must be a JSON object");
  auto script = quorvel::core::json::parse(text);
  if (!script) return bad_script("not JSON: " + script.error().message());
  // Members cannot be added to something that is not an object, so the text goes to parse_script,
  // which reports the wrong type in its usual words.
  if (!script->is_object()) return parse_script(text, out);
  // The merge works on top-level members only. With defaults {"version": 7000, "ping_ms": 50} and
  // a script {"version": 6000}, the result has version 6000 and ping_ms 50. A script with its own
  // "rules" keeps just those; the two lists are not joined.
  for (const auto& [name, member] : given->items())
    if (!script->contains(name)) (*script)[name] = member;
  ScriptReader reader;
  reader.read_script(*script, out);
  return reader.error;
}

// The default build equals the limit, so a script without a version gets true; 10308 gives false.
bool ends_held_streams(const Script& script) {
  return script.version >= kFirstBuildEndingHeldStreams;
}

}  // namespace fake_llama
