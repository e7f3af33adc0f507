#pragma once
#include <string>

namespace kesmor {

inline constexpr const char* kReturnMsgFile = "ReturnMsg.txt";

/// Replaces the content of ReturnMsg.txt by exactly `s`, no line end added; raises RunError when
/// the file cannot be written.
void ReturnMsg(const std::string& s);

}  // namespace kesmor
