#pragma once
// The lines of a text, the one way every reader of the input files splits them.
#include <algorithm>
#include <cstddef>
#include <string_view>

namespace kesmor {

/// Calls onLine(lineNo, line, hasLineEnd) for each line of `text`, numbered from 1, without its
/// '\n'; a last line without a line end counts, the end of the text adds none.
template <class F>
void forEachLine(std::string_view text, F&& onLine) {
    std::size_t lineNo = 0;
    for (std::size_t begin = 0; begin < text.size();) {
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        onLine(++lineNo, text.substr(begin, end - begin), end < text.size());
        begin = end + 1;
    }
}

}  // namespace kesmor
