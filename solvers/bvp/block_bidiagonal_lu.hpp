#pragma once
// LU factors of the collocation's Newton matrix, which is block-bidiagonal (A_i, B_i, n x n, one
// block row per subinterval), bordered by np parameter columns P_i and closed by n + np boundary
// rows [Ga Gb Gp] that may couple y_0 and y_{N-1}:
//
//               y_0   y_1   y_2   ...  y_{N-2}  y_{N-1}   p
//   Phi_0     [ A_0   B_0                                 P_0     ]
//   Phi_1     [       A_1   B_1                           P_1     ]
//    ...      [             ...   ...                     ...     ]
//   Phi_{N-2} [                        A_{N-2}  B_{N-2}   P_{N-2} ]
//   g         [ Ga                              Gb        Gp      ]
//
// Gaussian elimination with partial pivoting of the columns y_1 .. y_{N-1}, y_0, p in that order
// (Keller's block elimination with y_0 and p carried as fill): column y_k has entries only in the
// n rows carried from the step before and in Phi_k, so each step factors a 2n x n panel and
// updates its 2n x (n + n + np) right part, and the n rows it leaves carry to the next. What stays
// after y_1 .. y_{N-2} is the (2n + np)-square system of the last carried rows and the boundary
// rows in (y_{N-1}, y_0, p). This is partial pivoting of the whole matrix in that column order,
// so a zero block A_k or B_k costs nothing in stability; the work is O(N n^3), and storage is
// allocated only for a longer mesh than before (or another n, np).
#include <cstddef>
#include <memory>
#include <vector>

#include <Eigen/Core>
#include <Eigen/LU>

#include "solvers/bvp.hpp"

namespace solvers::bvp {

/// The factors of the bordered block-bidiagonal collocation matrix; solves and the monodromy.
/// The block rows come in order: start with Phi_0, add Phi_1 .. Phi_{N-2}, close with g.
class BlockBidiagonalLu {
public:
    using Index = Eigen::Index;

    /// Begins the factors of a matrix of N points with the block row (A_0, B_0, P_0); allocates
    /// only for more points than before, or another n or np.
    void start(Index points, const Matrix& a0, const Matrix& b0, const Matrix& p0);
    /// Eliminates y_k with the next block row (A_k, B_k, P_k), k = 1 .. N-2 in turn.
    void add(const Matrix& a, const Matrix& b, const Matrix& p);
    /// Closes with the boundary rows (Ga, Gb, Gp); false when a pivot was exactly zero.
    bool close(const Matrix& ga, const Matrix& gb, const Matrix& gp);
    /// x = J^{-1} rhs with the latest factors
    /// (rhs ordered Phi_0 .. Phi_{N-2}, g; x as y_0 .. y_{N-1}, p).
    void solve(const Vector& rhs, Vector& x) const;
    /// The same for every column of b at once, in place: b holds the solutions afterwards.
    void solveInPlace(Matrix& b) const;
    /// v = J^{-T} c for every column of c at once, in place (c ordered as x, y_0 .. y_{N-1}, p;
    /// v as rhs, Phi_0 .. Phi_{N-2}, g): for few linear functionals c^T x of many solutions
    /// x = J^{-1} b, as v^T b.
    void solveTransposedInPlace(Matrix& c) const;
    /// The same for the rows of r = c^T, in place: r := r J^{-1}, one row per functional.
    void solveRowsInPlace(Matrix& r) const;
    /// d y_{N-1} / d y_0 at fixed p from the collocation rows alone (the boundary rows play no
    /// part): -R_u^{-1} R_0 of the rows R_u y_{N-1} + R_0 y_0 + R_p p left after y_{N-2}.
    Matrix monodromy() const;
    /// The coefficients w (n(N-1) entries, Phi_0 .. Phi_{N-2}) of the left null vector of the
    /// collocation rows closed by periodicity, w^T [Phi rows; y_0 - y_{N-1}] = 0 in the columns
    /// y_0 .. y_{N-1} (p fixed; the boundary rows play no part): the pivot rows of y_1 .. y_{N-2}
    /// take no share of it, so it is a left null vector a of the rows left after y_{N-2},
    /// R_u + R_0, carried back through the eliminations. Scaled to unit length in a; defined up
    /// to sign. Meaningful when the monodromy has the multiplier 1.
    Vector periodicLeftNullVector() const;

private:
    Index n_ = 0, np_ = 0, points_ = 0, added_ = 0;
    bool regular_ = true;
    // Interior point k's stack [carried rows; Phi_k] in the columns (y_k, y_{k+1}, y_0, p),
    // 2n x (3n + np), eliminated where it lies in the factor storage: afterwards its first n
    // columns hold the unit-lower L and U of the pivot block, its top rows U's right part and its
    // bottom right part the rows that carry on.
    using StridedMap = Eigen::Map<Matrix, 0, Eigen::OuterStride<>>;
    /// Interior point k's (k = 0 for y_1) stack.
    Eigen::Map<Matrix> stack(Index k) const;
    /// Interior point k's 2n x n part of L and U: L11\U11 over L21.
    Eigen::Map<Matrix> lower(Index k) const;
    /// Interior point k's n x (2n + np) part of U, in (y_{k+1}, y_0, p).
    StridedMap upper(Index k) const;
    /// The n x (2n + np) rows carried on from the latest block row, in (y_{k+1}, y_0, p).
    StridedMap carried() const;
    /// Doubles per interior point: its stack.
    Index stride() const { return 2 * n_ * (3 * n_ + np_); }
    /// Storage for the stack of every interior point; it only grows.
    class Storage {
    public:
        /// Room for at least `count` doubles; the content is lost when it grows.
        void reserve(std::size_t count);
        double* data() const { return data_.get(); }

    private:
        struct Free {
            void operator()(double* p) const;
        };
        std::unique_ptr<double[], Free> data_;
        std::size_t capacity_ = 0;
    };
    Storage factors_;
    std::vector<Index> pivots_;  ///< n row exchanges per interior point
    Matrix first_;               ///< Phi_0 as the first carried rows, in (y_1, y_0, p)
    Eigen::PartialPivLU<Matrix>
        closingLu_;  ///< carried() over the boundary rows, in (y_{N-1}, y_0, p)
    Matrix closing_;
    /// x = J^{-1} rhs for one or many columns; x may be rhs itself (each block of rhs is read
    /// before its block of x is written).
    template <class Rhs>
    void solveInto(const Rhs& rhs, Rhs& x, Rhs& stackRhs, Rhs& closingRhs, Rhs& solved) const;
    // Scratch of the solves, sized with the factors; the solution itself is the caller's.
    // solved_ holds (y_{k+1}, y_0, p) as the backward pass reaches y_k.
    mutable Vector stackRhs_, closingRhs_, solved_;
};

}  // namespace solvers::bvp
