// The shared library's own translation unit; everything it exports comes from
// pelta_impl, linked in whole.
