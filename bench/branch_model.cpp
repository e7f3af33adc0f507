// The shipped example's right-hand side in constant darkness at a chosen value of one parameter,
// for checks outside the program (bench/branch_hopf.py): each input line "value y1 .. y19" gives
// one output line of the 19 derivatives, in the fewest digits that read back exactly.
// usage: branch_model PARAMS_FILE K
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/number_text.hpp"
#include "core/run_context.hpp"
#include "forcing/param_t.hpp"
#include "model/equations.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: branch_model PARAMS_FILE K\n");
        return 2;
    }
    kesmor::RunContext ctx;
    std::ifstream params(argv[1]);
    for (double v; params >> v;) ctx.PARAM_VALS.push_back(v);
    const std::size_t k = static_cast<std::size_t>(std::atoi(argv[2])) - 1;
    if (k >= ctx.PARAM_VALS.size()) {
        std::fprintf(stderr, "no parameter %s in %s\n", argv[2], argv[1]);
        return 2;
    }
    ctx.LD_DEF.appendRow({0.0, 0.0});
    ctx.HAS_LD = 1;
    std::vector<double> y(kesmor::kStateCount), f(kesmor::kStateCount);
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream in(line);
        double value = 0;
        in >> value;
        for (double& v : y) in >> v;
        kesmor::setBaseParameter(ctx, static_cast<int>(k + 1), value);
        kesmor::derivatives(ctx, 0, y.data(), y.size(), f.data());
        std::string out;
        for (const double d : f) out += kesmor::exactNumber(d) + " ";
        std::cout << out << "\n" << std::flush;
    }
}
