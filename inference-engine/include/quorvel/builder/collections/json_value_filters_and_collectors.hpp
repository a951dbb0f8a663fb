#pragma once
// Moved: the JSON value filters and collectors live in json_filters.hpp.
#include "quorvel/builder/collections/json_filters.hpp"
