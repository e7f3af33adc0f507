/*
 * Passes the words after the program's name to kesmorBranch and returns its status.
 */
#include <string>
#include <vector>

#include "app/branch.hpp"
#include "core/text_file.hpp"

int main(int argc, char** argv) {
    kesmor::prepareSignalsForWriting();
    return kesmor::kesmorBranch(std::vector<std::string>(argv + 1, argv + argc));
}
