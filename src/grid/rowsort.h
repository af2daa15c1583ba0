#pragma once

#include <vector>

namespace grid {

class FieldReader;

// Puts rows of a dataset's view in the order of one field, ascending or descending; rows with
// equal values keep their order, so that sorting by one field after another orders by the last
// first. Nulls come before every value ascending and after every value descending. Texts follow
// the grid's collation (compareTexts), ties of different case by the exact characters.
void sortRows(std::vector<int> &rows, const FieldReader &field, bool descending);

} // namespace grid
