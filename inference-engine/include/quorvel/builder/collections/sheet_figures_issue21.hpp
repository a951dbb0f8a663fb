#pragma once
// Moved: the figures of a working-out part's props live in figures.hpp.
#include "quorvel/builder/collections/figures.hpp"
