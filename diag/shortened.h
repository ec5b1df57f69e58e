// Long texts cut for the places that show them whole: a log record, the summary line. A sheet
// name or a path in a hostile workbook can be megabytes long; what is kept of it is its head and
// its tail, which is what a person tells two names apart by.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rowlark {

// `text` itself when it has at most `max_chars` characters; else its first and last
// `max_chars` / 2 characters with "..." between. Characters are UTF-8 sequences, never split;
// a malformed byte counts as one. The cost is bounded by `max_chars`, not by the text's length.
std::string shortened(std::string_view text, std::size_t max_chars);

}  // namespace rowlark
