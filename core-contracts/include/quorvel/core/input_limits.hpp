#pragma once
// How much a caller may hand the program in one piece. Past these sizes a
// value is refused whole, before anything is kept, so that a stray or hostile
// caller cannot fill the tools' files, the outbox or the model's prompt.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::core {

// App ids, program ids, connector and connection ids, wait ids.
inline constexpr std::size_t kIdBytes = 128;
// Short words and names: a lifespan, a mode, a media type, an e-mail address,
// a file's name.
inline constexpr std::size_t kNameBytes = 256;
// One line that names a place: an address, a path, a server's URL, a password.
inline constexpr std::size_t kLineBytes = 4096;
// A note, a request to the builder, a goal: text a person writes.
inline constexpr std::size_t kNoteBytes = 64 * 1024;
// A tool's title, in characters (Unicode scalar values): room for a long
// name; the titles the builder makes from a request are far shorter.
inline constexpr std::size_t kToolTitleChars = 140;
// A tool's whole data, as the compact JSON text a load answers: the store
// keeps no data past it, so every tool it holds can be saved back whole.
inline constexpr std::size_t kToolDataBytes = 16 * 1024 * 1024;
// The most of a tool's data file that is read at all: data.json as stored
// (pretty, so with blanks and line breaks around that data) of a tool at
// kToolDataBytes takes far less. A file past it was not written by the
// store, could not be saved back, and is not taken into memory.
inline constexpr std::size_t kToolDataFileBytes = 4 * kToolDataBytes;
// One request body of the bridge, and the data of one save: a tool's whole
// data with its revision and the form around it.
inline constexpr std::size_t kBodyBytes = kToolDataBytes + 64 * 1024;
// A document the window hands over whole (as a data URL, a third larger than
// its file), or a record that carries documents; no value is larger.
inline constexpr std::size_t kDocumentBytes = 64 * 1024 * 1024;

// "<what> may have at most <most> <unit>; this one has <has>": what a refusal
// says, quoting nothing of the value.
std::string over_limit_text(std::string_view what, std::size_t most, std::string_view unit, std::size_t has);

}  // namespace quorvel::core
