// Asio's TLS layer, compiled once; the store client uses OpenSSL through it.
#include <boost/asio/ssl/impl/src.hpp>
