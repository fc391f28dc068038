// Tries to take over the launcher's address as any other local program could: a socket
// that sets SO_REUSEADDR and binds 127.0.0.1:47629. Exit status 0 when it bound, 1 when
// the bind was refused, 2 when anything before it failed.
#include <winsock2.h>

#include <cstdio>

int main()
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 2;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    BOOL on = TRUE;
    if (s == INVALID_SOCKET || setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) != 0)
        return 2;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(47629);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return 0;
    std::printf("bind refused: %d\n", WSAGetLastError());
    return 1;
}
