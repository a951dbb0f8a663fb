#pragma once
// Moved: the word collectors live in word_collectors.hpp.
#include "quorvel/builder/collections/word_collectors.hpp"
