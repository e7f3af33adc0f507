#pragma once
// A rectangular table of doubles with a fixed column count whose rows grow at the end.
// Rows are addressed from 1, as the files and records of a run address them.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/errors.hpp"

namespace kesmor {

class Table {
public:
    Table() = default;
    /// `rows` zero rows of `cols` columns.
    Table(std::size_t rows, std::size_t cols) : cols_(cols) { growTo(rows); }

    std::size_t rows() const { return rows_; }
    std::size_t cols() const { return cols_; }
    bool empty() const { return rows_ == 0; }

    /// Entry (row, col), both from 1.
    double at(std::size_t row, std::size_t col) const {
        check(row, col);
        return rowData(row)[col - 1];
    }
    /// Pointer to the `cols()` values of row `row` (from 1).
    const double* row(std::size_t row) const {
        check(row, 1);
        return rowData(row);
    }

    /// Writes row `row` (from 1) from `values` (cols() of them); a row past the last one makes the
    /// table grow to it, the rows in between zero.
    void setRow(std::size_t row, const double* values) {
        double* dst = writableRow(row);
        for (std::size_t c = 0; c < cols_; ++c) dst[c] = values[c];
    }

    /// Pointer to the `cols()` values of row `row` (from 1), for writing in place; grows the
    /// table as setRow does. Rows never move: the pointer stays valid while the row exists.
    double* writableRow(std::size_t row) {
        if (row == 0) throw IndexError("Table row 0 does not exist: rows count from 1.");
        if (row > rows_) growTo(row);
        return rowData(row);
    }

    /// Appends one row of `values`; its length must equal the column count (the first row sets it).
    void appendRow(const std::vector<double>& values) {
        if (rows_ == 0 && cols_ == 0) cols_ = values.size();
        if (values.size() != cols_)
            throw RunError("Table row " + std::to_string(rows_ + 1) + " has " +
                           std::to_string(values.size()) + " values; the rows before it have " +
                           std::to_string(cols_) + ".");
        setRow(rows_ + 1, values.data());
    }

    /// Keeps the first `n` rows when the table has more; otherwise leaves it unchanged.
    void cutTo(std::size_t n) {
        if (rows_ <= n) return;
        rows_ = n;
        blocks_.resize((n + kBlockRows - 1) / kBlockRows);
        // The cut rows read as zeros again should the table grow back over them.
        if (n % kBlockRows != 0) {
            std::vector<double>& last = blocks_.back();
            std::fill(last.begin() + static_cast<std::ptrdiff_t>((n % kBlockRows) * cols_),
                      last.end(), 0.0);
        }
    }

private:
    // Rows are kept in blocks that never move: a table grows without copying what it holds, so
    // a long run's tables need no room beyond their rows and one block.
    static constexpr std::size_t kBlockRows = 4096;

    const double* rowData(std::size_t row) const {
        return blocks_[(row - 1) / kBlockRows].data() + ((row - 1) % kBlockRows) * cols_;
    }
    double* rowData(std::size_t row) {
        return blocks_[(row - 1) / kBlockRows].data() + ((row - 1) % kBlockRows) * cols_;
    }
    void check(std::size_t row, std::size_t col) const {
        if (row < 1 || row > rows_ || col < 1 || col > cols_)
            throw IndexError("Table entry (" + std::to_string(row) + ", " + std::to_string(col) +
                             ") is outside the " + std::to_string(rows_) + " x " +
                             std::to_string(cols_) + " table.");
    }
    void growTo(std::size_t rows) {
        const std::size_t blocks = (rows + kBlockRows - 1) / kBlockRows;
        while (blocks_.size() < blocks) blocks_.emplace_back(kBlockRows * cols_, 0.0);
        rows_ = rows;
    }

    std::size_t rows_ = 0;
    std::size_t cols_ = 0;
    std::vector<std::vector<double>> blocks_;
};

}  // namespace kesmor
