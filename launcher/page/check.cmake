# Fails the build unless the page holds the session placeholder exactly once, then copies
# it to where the assembler embeds it (only when it changed).
set(placeholder [[<meta name="lumora-session" content="">]])
file(READ "${SOURCE}" page)
string(LENGTH "${page}" size)
string(REPLACE "${placeholder}" "" rest "${page}")
string(LENGTH "${rest}" rest_size)
string(LENGTH "${placeholder}" placeholder_size)
math(EXPR found "(${size} - ${rest_size}) / ${placeholder_size}")
if(NOT found EQUAL 1)
  message(FATAL_ERROR "${SOURCE} holds the session placeholder ${found} times; it must hold it exactly once")
endif()
file(COPY_FILE "${SOURCE}" "${TARGET}" ONLY_IF_DIFFERENT)
