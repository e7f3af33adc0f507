"""Tools around kesmor: reading a finished run, drawing it, and studies over many runs."""
