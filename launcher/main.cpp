// Lumora's launcher: serves the page on the loopback address and relays its store
// requests until it has been idle for a while.
#include "platform/platform.hpp"
#include "run.hpp"

int main()
{
    lumora::platform::prepare();
    if (auto failed = lumora::run())
        lumora::platform::showError(*failed);
    return 0;
}
