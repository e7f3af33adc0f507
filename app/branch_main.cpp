#include <string>
#include <vector>

#include "app/branch.hpp"

int main(int argc, char** argv) {
    return kesmor::kesmorBranch(std::vector<std::string>(argv + 1, argv + argc));
}
