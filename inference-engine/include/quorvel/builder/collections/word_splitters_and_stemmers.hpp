#pragma once
// Moved: the word splitters live in word_splitters.hpp.
#include "quorvel/builder/collections/word_splitters.hpp"
