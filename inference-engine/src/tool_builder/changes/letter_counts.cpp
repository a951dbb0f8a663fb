// An added column that counts the letters or words of a text.

#include "quorvel/builder/changes/added_column.hpp"

namespace quorvel::builder {

void count_letters_or_words(ChangeState&, AddedColumn&) {}

}  // namespace quorvel::builder
