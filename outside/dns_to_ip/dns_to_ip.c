/* Resolves a host name to its first IPv4 address as dotted text. It returns 3 for a null argument
   and 501 when the lookup or the formatting fails. */
#define _POSIX_C_SOURCE 200809L
#include "dns_to_ip.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <string.h>

int get_host_ip_by_name(const char* host, char* ip)
{
    struct addrinfo hints, *found = NULL;
    int ret;

    if (!host || !ip)
        return 3;
    ip[0] = '\0';
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    /* Only the first entry of the result list is used. */
    if (getaddrinfo(host, NULL, &hints, &found) != 0 || !found)
        return 501;
    ret = inet_ntop(AF_INET, &((struct sockaddr_in*)found->ai_addr)->sin_addr, ip, DNS_TO_IP_SIZE) ? 0 : 501;
    if (ret)
        ip[0] = '\0';
    freeaddrinfo(found);
    return ret;
}
