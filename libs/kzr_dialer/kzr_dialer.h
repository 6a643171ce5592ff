/* kzr_dialer: dials the PPTP and L2TP tunnels, watches the link once it is
 * up, measures its byte rates once a second and reports all of it to one
 * registered callback. One connection at a time.
 *
 * Texts are zero-terminated 8-bit texts. Every failure also prints one line to
 * the standard output, for diagnosis only.
 *
 * Where the library finds its helpers: the phonebook "rasphone.pbk" and the
 * file "settings.ini" beside the library itself (the program folder it ships
 * in). The keys `pppd` and `xl2tpd` of section [dial] of that settings.ini
 * name those programs (taken from the library's folder when relative); empty
 * or missing means /usr/sbin/pppd and /usr/sbin/xl2tpd. Nothing is read from
 * the environment. */
#ifndef KZR_DIALER_H
#define KZR_DIALER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KZR_DIALER_EXPORT __attribute__((visibility("default")))

/* Events: the event argument of the callback. */
enum {
    KZR_CONNECTED = 0x2000,    /* data: none */
    KZR_DISCONNECTED = 0x2001, /* data: none */
    /* data: two uint32_t, bytes sent and received per second (library
     * memory, rewritten by the next measurement) */
    KZR_UPDATE_SPEED = 0x2002,
    /* data: the link's own IPv4 address, dotted text (library memory,
     * emptied by the next set_dial_callback) */
    KZR_GATEWAY = 0x2003,
    /* data: two uint32_t, the dial error and the extended error (pppd's
     * exit status); valid only during the call */
    KZR_ERROR = 0x2004,
};

/* Results of dial_up besides the dial errors. */
enum {
    KZR_DIALER_OK = 0,
    KZR_DIALER_PARAM = 3,
    KZR_DIALER_NO_PROTOCOL = 302,
};

/* Dial errors, of dial_up and KZR_ERROR. */
enum {
    KZR_DIAL_CANNOT_OPEN_PHONEBOOK = 621,
    KZR_DIAL_CANNOT_FIND_ENTRY = 623,
    KZR_DIAL_REMOTE_DISCONNECTION = 629,
    KZR_DIAL_PORT_NOT_AVAILABLE = 633,
    KZR_DIAL_NO_ANSWER = 678,
    KZR_DIAL_AUTHENTICATION_FAILURE = 691,
    KZR_DIAL_SERVER_NOT_RESOLVED = 868,
};

typedef void (*kzr_dial_callback)(uint32_t context, uint32_t event, void* data);

/* Stores the callback and its context, which comes back as the callback's
 * first argument, and resets the state without hanging up: the address is
 * emptied, the connection forgotten, the rates zeroed. A monitor of the
 * forgotten connection ends without reporting anything more; when this
 * returns, no call of the old registration is still running on another
 * thread. Always 0. */
KZR_DIALER_EXPORT int32_t set_dial_callback(uint32_t context, kzr_dial_callback callback);

/* Starts dialling. protocol 1 dials the phonebook entry "KESTRUN_PPTP", 2
 * "KESTRUN_L2TP", 0 and 3 "OPENVPN"; server is the server's dotted IPv4
 * address. A held connection is hung up first, and its monitor ends with
 * KZR_DISCONNECTED before the new dial starts. Returns 0 when the dial has
 * started (the outcome comes as events), KZR_DIALER_PARAM for a null text,
 * KZR_DIALER_NO_PROTOCOL for a protocol above 3, otherwise the dial error
 * that kept it from starting (an L2TP dial whose user name or password is
 * empty or holds a blank gives KZR_DIAL_AUTHENTICATION_FAILURE). */
KZR_DIALER_EXPORT int32_t dial_up(int32_t protocol, const char* user, const char* password, const char* server);

/* Hangs up the held connection, if any, without waiting: the monitor reports
 * KZR_DISCONNECTED within about a second. The result carries no meaning. */
KZR_DIALER_EXPORT int32_t dial_down(void);

#ifdef __cplusplus
}
#endif

#endif
