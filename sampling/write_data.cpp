#include "sampling/write_data.hpp"
namespace kesmor {
int WriteData(RunContext&, double, std::string_view) { throw RunError("WriteData: not built yet"); }
}  // namespace kesmor
