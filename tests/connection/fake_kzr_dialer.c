/* A stand-in for the dial library, loaded by name as the real one is: every
 * dial "connects" at once and reports from a thread of its own, as the real
 * library's monitor does; a hang-up reports the link down the same way. */
#include "connection/kzr_dialer_exports.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

static kzr_dial_callback g_callback;
static uint32_t g_context;
static char g_address[17];
static char g_last_dial[512];
static pthread_t g_monitor;
static int g_monitor_started;

static void* connected_monitor(void* unused)
{
    (void)unused;
    uint32_t rates[2] = {1000, 2048};
    g_callback(g_context, KZR_CONNECTED, NULL);
    strcpy(g_address, "10.9.0.2");
    g_callback(g_context, KZR_GATEWAY, g_address);
    g_callback(g_context, KZR_UPDATE_SPEED, rates);
    return NULL;
}

static void* disconnected_monitor(void* unused)
{
    (void)unused;
    g_callback(g_context, KZR_DISCONNECTED, NULL);
    return NULL;
}

static void start_monitor(void* (*monitor)(void*))
{
    if (g_monitor_started)
        pthread_join(g_monitor, NULL);
    g_monitor_started = pthread_create(&g_monitor, NULL, monitor, NULL) == 0;
}

EXPORT int32_t set_dial_callback(uint32_t context, kzr_dial_callback callback)
{
    g_context = context;
    g_callback = callback;
    g_address[0] = '\0';
    return 0;
}

EXPORT int32_t dial_up(int32_t protocol, const char* user, const char* password, const char* server)
{
    if (!user || !password || !server)
        return 3;
    if ((uint32_t)protocol > 3)
        return 302;
    snprintf(g_last_dial, sizeof g_last_dial, "%d|%s|%s|%s", (int)protocol, user, password, server);
    if (g_callback)
        start_monitor(connected_monitor);
    return 0;
}

EXPORT int32_t dial_down(void)
{
    if (g_callback)
        start_monitor(disconnected_monitor);
    return 0;
}

/* What the last dial_up was given, for the test. */
EXPORT const char* fake_dialer_last_dial(void)
{
    if (g_monitor_started) {
        pthread_join(g_monitor, NULL);
        g_monitor_started = 0;
    }
    return g_last_dial;
}
