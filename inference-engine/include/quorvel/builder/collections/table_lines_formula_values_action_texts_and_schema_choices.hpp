#pragma once
// Moved: these collectors live in routine_lists.hpp.
#include "quorvel/builder/collections/routine_lists.hpp"
