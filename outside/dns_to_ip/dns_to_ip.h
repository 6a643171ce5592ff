/* Name-to-address resolution for the validation servers' host names. */
#ifndef DNS_TO_IP_H
#define DNS_TO_IP_H

#ifdef __cplusplus
extern "C" {
#endif

#define DNS_TO_IP_EXPORT __attribute__((visibility("default")))
#define DNS_TO_IP_SIZE 17

/* Writes the first IPv4 address of `host` as dotted text into `ip`
 * (DNS_TO_IP_SIZE bytes). On failure `ip` is left empty. Returns 0 on
 * success, nonzero otherwise. */
DNS_TO_IP_EXPORT int get_host_ip_by_name(const char* host, char* ip);

#ifdef __cplusplus
}
#endif

#endif
