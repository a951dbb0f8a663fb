#pragma once
// Moved: the JSON text collectors live in json_texts.hpp.
#include "quorvel/builder/collections/json_texts.hpp"
