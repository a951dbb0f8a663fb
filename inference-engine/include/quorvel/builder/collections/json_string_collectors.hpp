#pragma once
// Moved: the JSON string collectors live in json_strings.hpp.
#include "quorvel/builder/collections/json_strings.hpp"
