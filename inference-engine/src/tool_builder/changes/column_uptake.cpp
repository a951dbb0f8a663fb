// The buttons and cards that take up an added column.

#include "quorvel/builder/changes/added_column.hpp"

namespace quorvel::builder {

void take_up_language_or_currency(ChangeState&, const AddedColumn&) {}

void take_up_added_column(ChangeState&, const AddedColumn&) {}

}  // namespace quorvel::builder
