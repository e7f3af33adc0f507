/*
 * Passes the message unchanged through one TextFileWriter, closed explicitly before returning.
 */
#include "core/return_msg.hpp"

#include "core/text_file.hpp"

namespace kesmor {

void ReturnMsg(const std::string& s) {
    TextFileWriter out(kReturnMsgFile);
    out.write(s);
    out.close();
}

}  // namespace kesmor
