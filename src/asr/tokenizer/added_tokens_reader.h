#pragma once
// The "added_tokens" of a tokenizer.json, read in one pass over the text without building the
// rest of the file (the BPE vocabulary and merges, most of it): time linear in the text, however
// many tokens it adds.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace asr {

// (id, content) of every entry of the top-level "added_tokens" list, in the file's order; empty
// when the file is not an object or has no such list. Throws std::runtime_error whose text
// starts with `where`: the text is not valid JSON; "added_tokens" is not a list; an entry
// without an integer "id" and a text "content"; an id outside [0, limit). Among several faults
// the first in the file is reported, and a syntax error before any of them.
std::vector<std::pair<std::size_t, std::string>> read_added_tokens(std::string_view json_text, std::size_t limit,
                                                                   const std::string& where);

}  // namespace asr
