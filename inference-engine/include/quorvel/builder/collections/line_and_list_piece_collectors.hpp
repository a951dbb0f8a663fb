#pragma once
// Moved: the line collectors live in line_collectors.hpp.
#include "quorvel/builder/collections/line_collectors.hpp"
