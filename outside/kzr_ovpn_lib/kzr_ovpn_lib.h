/* OpenVPN client library: runs the system's `openvpn` on the persistent TUN
 * adapter that the driver installer made. The caller hands over the
 * configuration lines and the credentials, runs the client on a thread of its
 * own (ksfun1 blocks until the client ends) and learns its progress from the
 * output-line handler. Every export returns 0 on success unless said otherwise.
 *
 * The credentials are answered on the client's management interface, a unix
 * socket in a private folder; they never reach a file or an argument. The
 * client installs no routes: whoever calls this library decides every route.
 *
 * openvpn runs with no privilege at all: the adapter is the user's, and it
 * leaves the adapter's address alone. This library gives the adapter the
 * address, netmask (or peer) and MTU that the server assigned, and brings it
 * up, before the completion line goes to the handler; it takes the address
 * off when the client ends. That needs CAP_NET_ADMIN in the calling program,
 * which changes the network anyway. */
#ifndef KZR_OVPN_LIB_H
#define KZR_OVPN_LIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KZR_OVPN_EXPORT __attribute__((visibility("default")))

/* Called once per output line of the client, on the thread that runs ksfun1. */
typedef void (*kzr_ovpn_line_handler)(const char* line);

/* Runs the client with the configuration of ksfun2 and blocks until it ends.
 * `arguments` is a null-terminated option list like the client's own command
 * line ("--config", name, ...): "--config" names the configuration that ksfun2
 * handed over; options that only the Windows client knows ("--pause-exit") are
 * dropped. `same_arguments` is ignored. 0 when the client ran and ended
 * normally, 1 when it ended with an error, -1 when it could not start.
 * A client that loses its server ends; it does not try again. A run still
 * going from an earlier call is ended first (asked, then killed after 5 s). */
KZR_OVPN_EXPORT int ksfun1(int count, char** arguments, char** same_arguments);
/* Keeps `last_index` + 1 configuration lines (fewer when a null entry comes
 * first); -1 keeps none. */
KZR_OVPN_EXPORT int ksfun2(int last_index, char** lines);
/* Keeps the user name and password for the next run. A run refuses at once,
 * with a line to the handler, a name or password that openvpn cannot take:
 * one with a line break or a NUL byte, or one longer than 256 bytes. */
KZR_OVPN_EXPORT int ksfun3(const char* user, const char* password);
/* Makes a running client stop; a run that is starting stops as soon as it can. */
KZR_OVPN_EXPORT int ksfun5(void);
/* Sets the output-line handler; null removes it. */
KZR_OVPN_EXPORT int ksfun9(kzr_ovpn_line_handler handler);
/* The tunnel's local IPv4 address in host byte order, while the tunnel is up. */
KZR_OVPN_EXPORT int ksfun7(uint32_t* address);
/* 0 when the selected adapter exists and is a TUN device. */
KZR_OVPN_EXPORT int ksfun11(void);
/* The tunnel gateway as dotted text into a 50-byte buffer, while the tunnel is up. */
KZR_OVPN_EXPORT int ksfun12(char* gateway);
/* Selects the adapter by name. */
KZR_OVPN_EXPORT int ksserverfun4(const char* adapter);

#ifdef __cplusplus
}
#endif

#endif
