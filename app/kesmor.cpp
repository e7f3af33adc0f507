namespace kesmor {}
