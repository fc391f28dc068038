#include "log.hpp"

#include "platform/platform.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace lumora {

void diag(std::string_view line)
{
    std::tm local = platform::localTime(std::time(nullptr));
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
    std::string text = stamp;
    text.append(line).push_back('\n');
    // One write per line, so lines of concurrent requests do not interleave.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void fatal(std::string_view line)
{
    diag(line);
    std::exit(1);
}

}  // namespace lumora
