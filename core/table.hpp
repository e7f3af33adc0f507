#pragma once
// A rectangular table of doubles with a fixed column count whose rows grow at the end.
// Rows are addressed from 1, as the files and records of a run address them.
#include <cstddef>
#include <vector>

#include "core/errors.hpp"

namespace kesmor {

class Table {
public:
    Table() = default;
    /// `rows` zero rows of `cols` columns.
    Table(std::size_t rows, std::size_t cols) : rows_(rows), cols_(cols), data_(rows * cols, 0.0) {}

    std::size_t rows() const { return rows_; }
    std::size_t cols() const { return cols_; }
    bool empty() const { return rows_ == 0; }

    /// Entry (row, col), both from 1.
    double at(std::size_t row, std::size_t col) const {
        check(row, col);
        return data_[(row - 1) * cols_ + (col - 1)];
    }
    /// Pointer to the `cols()` values of row `row` (from 1).
    const double* row(std::size_t row) const {
        check(row, 1);
        return data_.data() + (row - 1) * cols_;
    }

    /// Writes row `row` (from 1) from `values` (cols() of them); a row past the last one makes the
    /// table grow to it, the rows in between zero. Storage grows geometrically.
    void setRow(std::size_t row, const double* values) {
        double* dst = writableRow(row);
        for (std::size_t c = 0; c < cols_; ++c) dst[c] = values[c];
    }

    /// Pointer to the `cols()` values of row `row` (from 1), for writing in place; grows the
    /// table as setRow does. Valid until the table next grows.
    double* writableRow(std::size_t row) {
        if (row == 0) throw IndexError("Table row 0 does not exist: rows count from 1.");
        if (row > rows_) growTo(row);
        return data_.data() + (row - 1) * cols_;
    }

    /// Appends one row of `values`; its length must equal the column count (the first row sets it).
    void appendRow(const std::vector<double>& values) {
        if (rows_ == 0 && cols_ == 0) cols_ = values.size();
        if (values.size() != cols_)
            throw RunError("Table row " + std::to_string(rows_ + 1) + " has " +
                           std::to_string(values.size()) + " values; the rows before it have " +
                           std::to_string(cols_) + ".");
        growTo(rows_ + 1);
        setRow(rows_, values.data());
    }

    /// Keeps the first `n` rows when the table has more; otherwise leaves it unchanged.
    void cutTo(std::size_t n) {
        if (rows_ > n) {
            rows_ = n;
            data_.resize(n * cols_);
        }
    }

private:
    void check(std::size_t row, std::size_t col) const {
        if (row < 1 || row > rows_ || col < 1 || col > cols_)
            throw IndexError("Table entry (" + std::to_string(row) + ", " + std::to_string(col) +
                             ") is outside the " + std::to_string(rows_) + " x " +
                             std::to_string(cols_) + " table.");
    }
    void growTo(std::size_t rows) {
        const std::size_t need = rows * cols_;
        if (need > data_.capacity()) data_.reserve(std::max(need, 2 * data_.capacity()));
        data_.resize(need, 0.0);
        rows_ = rows;
    }

    std::size_t rows_ = 0;
    std::size_t cols_ = 0;
    std::vector<double> data_;
};

}  // namespace kesmor
