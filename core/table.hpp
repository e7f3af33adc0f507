#pragma once
// A rectangular table of doubles with a fixed column count whose rows grow at the end.
// Rows are addressed from 1, as the files and records of a run address them.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.hpp"

namespace kesmor {

class Table {
public:
    Table() = default;
    /// `rows` zero rows of `cols` columns.
    Table(std::size_t rows, std::size_t cols) : cols_(cols) { growTo(rows); }
    Table(const Table& other) : cols_(other.cols_) {
        growTo(other.rows_);
        for (std::size_t row = 1; row <= rows_; row += kBlockRows)
            std::copy_n(other.rowData(row), std::min(kBlockRows, rows_ - row + 1) * cols_,
                        rowData(row));
    }
    Table(Table&& other) noexcept
        : rows_(std::exchange(other.rows_, 0)), cols_(std::exchange(other.cols_, 0)),
          blocks_(std::move(other.blocks_)) {}
    Table& operator=(Table other) noexcept {
        std::swap(rows_, other.rows_);
        std::swap(cols_, other.cols_);
        std::swap(blocks_, other.blocks_);
        return *this;
    }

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
        // A new last row is written whole at once: only rows in between need their zeros.
        double* dst = row == rows_ + 1 ? newLastRow() : writableRow(row);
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
        // Rows that grow back over the cut ones are zeroed as they come.
        blocks_.resize((n + kBlockRows - 1) / kBlockRows);
        rows_ = n;
    }

private:
    // Rows are kept in blocks that never move: a table grows without copying what it holds, so
    // a long run's tables need no room beyond their rows and one block.
    static constexpr std::size_t kBlockRows = 4096;

    const double* rowData(std::size_t row) const {
        return blocks_[(row - 1) / kBlockRows].get() + ((row - 1) % kBlockRows) * cols_;
    }
    double* rowData(std::size_t row) {
        return blocks_[(row - 1) / kBlockRows].get() + ((row - 1) % kBlockRows) * cols_;
    }
    // The test inline, the message out of line: every schedule lookup of every evaluation
    // passes here.
    void check(std::size_t row, std::size_t col) const {
        if (row < 1 || row > rows_ || col < 1 || col > cols_) [[unlikely]]
            outside(row, col);
    }
    [[noreturn, gnu::noinline, gnu::cold]] void outside(std::size_t row, std::size_t col) const {
        throw IndexError("Table entry (" + std::to_string(row) + ", " + std::to_string(col) +
                         ") is outside the " + std::to_string(rows_) + " x " +
                         std::to_string(cols_) + " table.");
    }
    // Row rows() + 1, its values left to the caller.
    double* newLastRow() {
        addBlocksFor(rows_ + 1);
        return rowData(++rows_);
    }
    void growTo(std::size_t rows) {
        addBlocksFor(rows);
        for (std::size_t row = rows_ + 1; row <= rows;) {
            const std::size_t run = std::min(rows - row + 1, kBlockRows - (row - 1) % kBlockRows);
            std::fill_n(rowData(row), run * cols_, 0.0);
            row += run;
        }
        rows_ = rows;
    }
    void addBlocksFor(std::size_t rows) {
        const std::size_t blocks = (rows + kBlockRows - 1) / kBlockRows;
        while (blocks_.size() < blocks) {
            // Not zeroed here but row by row as the rows come: a short run's tables then cost
            // only the pages its rows fill, where calloc would clear a block of the heap whole.
            Block block(static_cast<double*>(
                std::malloc(std::max<std::size_t>(kBlockRows * cols_, 1) * sizeof(double))));
            if (!block) throw std::bad_alloc();
            blocks_.push_back(std::move(block));
        }
    }

    struct Free {
        void operator()(double* p) const { std::free(p); }
    };
    using Block = std::unique_ptr<double[], Free>;

    std::size_t rows_ = 0;
    std::size_t cols_ = 0;
    std::vector<Block> blocks_;
};

}  // namespace kesmor
