# Turns one data file into a C++ source that hands its bytes out as a
# std::string_view from a function, so the program carries the file.
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DFUNCTION=<qualified name> -P embed.cmake
# FUNCTION is namespace::name; the function is declared by the caller's header.
if(NOT INPUT OR NOT OUTPUT OR NOT FUNCTION)
  message(FATAL_ERROR "embed.cmake needs INPUT, OUTPUT and FUNCTION")
endif()
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
string(REGEX MATCH "^(.*)::([^:]+)$" _ "${FUNCTION}")
set(ns "${CMAKE_MATCH_1}")
set(name "${CMAKE_MATCH_2}")
# The comment names the file alone: the source must not depend on where the
# clone lies, or a compiler cache could not serve another clone.
get_filename_component(input_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${input_name}; do not edit.
#include <cstddef>
#include <string_view>

namespace ${ns} {
namespace {
// One byte more than the file, so that an empty file still makes an array.
const unsigned char kBytes[] = {
${bytes}0x00};
}  // namespace

std::string_view ${name}() { return {reinterpret_cast<const char*>(kBytes), ${size}}; }
}  // namespace ${ns}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
