// Boost.JSON compiled into the executable: the cross build has no prebuilt Boost library.
#include <boost/json/src.hpp>
