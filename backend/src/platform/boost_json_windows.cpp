// Boost.JSON header-only on Windows: its library sources, compiled once for the whole program
// (Debian ships the compiled library for Linux only).
#include <boost/json/src.hpp>
