/*
 * Views the page's bytes in place, sized by the distance between two symbols.
 */
#include "page.hpp"

extern "C" const char lumora_page_begin[];
extern "C" const char lumora_page_end[];

namespace lumora {

std::string_view embeddedPage()
{
    return {lumora_page_begin, static_cast<std::size_t>(lumora_page_end - lumora_page_begin)};
}

}  // namespace lumora
