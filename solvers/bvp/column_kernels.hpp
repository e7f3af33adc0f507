#pragma once
// Kernels on blocks of few columns of many functionals each (the transposed solves and the
// contraction of the sensitivities): column-major blocks with a column's functionals contiguous,
// every inner loop over the functionals. The factors' blocks are too small for blocked products.
#include <cstring>

#include <Eigen/Core>

namespace solvers::bvp {

/// Two doubles as one register of the compiler's vector extension, loaded and stored unaligned.
using Pair = double __attribute__((vector_size(16)));
inline Pair load(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }

/// o[0, m) -= sum over l < a of s[l] x[l ldx + r]: eight functionals at a time held in registers
/// across the whole sum, then pairs, then one; a zero weight costs nothing.
inline void subtractCombination(Eigen::Index m, Eigen::Index a, const double* s, const double* x,
                                Eigen::Index ldx, double* o) {
    Eigen::Index r = 0;
    for (; r + 8 <= m; r += 8) {
        Pair o0 = load(o + r), o1 = load(o + r + 2), o2 = load(o + r + 4), o3 = load(o + r + 6);
        for (Eigen::Index l = 0; l < a; ++l) {
            const double w = s[l];
            if (w == 0) continue;
            const double* xl = x + l * ldx + r;
            o0 -= w * load(xl);
            o1 -= w * load(xl + 2);
            o2 -= w * load(xl + 4);
            o3 -= w * load(xl + 6);
        }
        store(o + r, o0);
        store(o + r + 2, o1);
        store(o + r + 4, o2);
        store(o + r + 6, o3);
    }
    for (; r + 2 <= m; r += 2) {
        Pair o0 = load(o + r);
        for (Eigen::Index l = 0; l < a; ++l) o0 -= s[l] * load(x + l * ldx + r);
        store(o + r, o0);
    }
    for (; r < m; ++r) {
        double o0 = o[r];
        for (Eigen::Index l = 0; l < a; ++l) o0 -= s[l] * x[l * ldx + r];
        o[r] = o0;
    }
}

/// out (m x b) -= x (m x a) B; x and out with leading dimension ld, B with ldb.
inline void subtractProduct(Eigen::Index m, Eigen::Index ld, Eigen::Index a, Eigen::Index b,
                            const double* x, const double* B, Eigen::Index ldb, double* out) {
    for (Eigen::Index j = 0; j < b; ++j)
        subtractCombination(m, a, B + j * ldb, x, ld, out + j * ld);
}

}  // namespace solvers::bvp
