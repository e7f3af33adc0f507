/*
 * Leaves one message in ReturnMsg.txt of the current working directory.
 */
#include "app/return_msg.hpp"

#include "run/text_file.hpp"

namespace kesmor {

void ReturnMsg(const std::string& s) {
    TextFileWriter out("ReturnMsg.txt");
    out.write(s);
    out.close();
}

}  // namespace kesmor
