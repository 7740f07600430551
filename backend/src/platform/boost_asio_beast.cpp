// Asio's and Beast's library sources, compiled once per build instead of in every file that uses
// them: every target is built with BOOST_ASIO_SEPARATE_COMPILATION and
// BOOST_BEAST_SEPARATE_COMPILATION (korvane::options) and links this library (korvane::asio).
// Beast's TLS part (boost/beast/ssl) stays out: nothing here speaks TLS.
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
