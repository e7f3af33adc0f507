#pragma once
// A call that must fail with an error of a given type and text.
#include <string>

#include <gtest/gtest.h>

namespace testing_support {

/// Runs `call`; a failure of the test unless it throws an `Error` whose text is `message`.
template <class Error, class Call>
void expectError(Call&& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no error; expected: " << message;
    } catch (const Error& e) {
        EXPECT_EQ(e.what(), message);
    }
}

}  // namespace testing_support
