/*
 * Checks that ReturnMsg leaves the given text, byte for byte, as the content of ReturnMsg.txt in
 * the working directory, and that it throws RunError when it cannot.
 */
#include "core/return_msg.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "support/work_dir.hpp"

namespace kesmor {
namespace {

using testing_support::WorkDir;

TEST(ReturnMsg, WritesExactlyTheTextAndReplacesTheFile) {
    WorkDir dir;
    dir.write("ReturnMsg.txt", "a much longer message from an earlier process\n");
    for (const std::string text : {"File not found.", "two\nlines", "", "100% \"done\"\t"}) {
        ReturnMsg(text);
        EXPECT_EQ(dir.read("ReturnMsg.txt"), text);
    }
}

TEST(ReturnMsg, FileThatCannotBeWrittenIsAnError) {
    WorkDir dir;
    // A directory holding the name makes the write fail.
    std::filesystem::create_directory(dir.path() / "ReturnMsg.txt");
    EXPECT_THROW(ReturnMsg("x"), RunError);
}

}  // namespace
}  // namespace kesmor
