/* What the connection controller binds of the dial library kzr_dialer: its
 * event codes, the event handler's shape and its three exports. The library
 * dials one PPTP or L2TP tunnel at a time and reports to one registered
 * handler, on threads of its own. Texts are zero-terminated 8-bit texts in GBK.
 * The guard is the library's own, so either header may come first. */
#ifndef KZR_DIALER_H
#define KZR_DIALER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Events handed to the handler. */
enum {
    KZR_CONNECTED = 0x2000,    /* data: none */
    KZR_DISCONNECTED = 0x2001, /* data: none */
    KZR_UPDATE_SPEED = 0x2002, /* data: uint32_t[2], bytes sent and received per second */
    KZR_GATEWAY = 0x2003,      /* data: the tunnel's local IPv4 address, dotted text */
    KZR_ERROR = 0x2004,        /* data: uint32_t[2], the dial error and the extended error */
};

typedef void (*kzr_dial_callback)(uint32_t context, uint32_t event, void* data);

/* Stores the handler and its context and forgets the held connection; 0. */
int32_t set_dial_callback(uint32_t context, kzr_dial_callback callback);
/* 0 when the dial was started (its outcome arrives as events), else an error code. */
int32_t dial_up(int32_t protocol, const char* user, const char* password, const char* server);
/* Hangs up the held connection, if any; the result carries no meaning. */
int32_t dial_down(void);

#ifdef __cplusplus
}
#endif

#endif
