#include "run/settings.hpp"
#include <cmath>
namespace kesmor {
double numberConversion(std::string_view) { return NAN; }
}  // namespace kesmor
