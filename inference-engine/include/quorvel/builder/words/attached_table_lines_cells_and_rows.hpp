#pragma once
// Moved to table_lines.hpp; kept until the last includes of this name go.
#include "quorvel/builder/words/table_lines.hpp"
