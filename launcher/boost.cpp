// The compiled parts of Asio and Beast, built once for the whole launcher.
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
