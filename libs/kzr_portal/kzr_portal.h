/* kzr_portal: requests to the service's validation servers.
 *
 * Every request export takes the same six leading parameters: host, path
 * (below the host's root), port (low 16 bits used), protocol tag (must begin
 * with "APP1"), body and the number of body bytes to send. Bodies are
 * compressed with zlib before they go out; replies are zlib streams that
 * inflate to JSON. Texts are zero-terminated 8-bit texts in GBK. Every export
 * returns a status code: 0 on success, KZR_PORTAL_* below otherwise. */
#ifndef KZR_PORTAL_H
#define KZR_PORTAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KZR_PORTAL_EXPORT __attribute__((visibility("default")))

enum {
    KZR_PORTAL_OK = 0,
    KZR_PORTAL_NO_MEMORY = 1,
    KZR_PORTAL_PARAM = 3,
    KZR_PORTAL_FILE_OPEN = 4,
    KZR_PORTAL_FILE_CREATE = 5,
    KZR_PORTAL_FILE_WRITE = 6,
    KZR_PORTAL_FILE_READ = 7,
    KZR_PORTAL_FILE_SIZE = 8,
    KZR_PORTAL_COMPRESS = 101,
    KZR_PORTAL_INFLATE = 102,
    KZR_PORTAL_SESSION = 103,
    KZR_PORTAL_CONNECT = 104,
    KZR_PORTAL_OPEN_REQUEST = 105,
    KZR_PORTAL_ADD_HEADERS = 106,
    KZR_PORTAL_SEND = 107,
    KZR_PORTAL_READ = 108,
    KZR_PORTAL_CLOSE_REQUEST = 109,
    KZR_PORTAL_CLOSE_CONNECTION = 110,
    KZR_PORTAL_CLOSE_SESSION = 111,
    KZR_PORTAL_TOO_LARGE = 112,
    KZR_PORTAL_REQUEST_FAILED = 113,
    KZR_PORTAL_NOT_JSON = 114,
    KZR_PORTAL_LIST_REFUSED = 115,
    KZR_PORTAL_NO_LIST = 116,
    KZR_PORTAL_LOAD_LIBRARY = 116,
    KZR_PORTAL_MISSING_FUNCTION = 117,
};

/* Sizes of the caller's text buffers, terminating zero included. */
#define KZR_LOGIN_UT_SIZE 30
#define KZR_LOGIN_MSG_SIZE 30
#define KZR_LOGIN_ED_SIZE 20
#define KZR_LOGIN_ENDBIND_SIZE 20
#define KZR_TITLE_TITLE_SIZE 50
#define KZR_TITLE_URL_SIZE 50
#define KZR_TITLE_MSG_SIZE 200
#define KZR_LOCAL_IP_SIZE 17
#define KZR_VPN_MSG_SIZE 50

/* The login reply. The text members point at buffers of the sizes above. */
typedef struct Tlogin_reply {
    int32_t err; /* 1 = accepted */
    int32_t haveTime;
    int32_t expired;
    int32_t usepay; /* account type code */
    char* ut;
    char* msg;
    int32_t bindUnvalide;
    char* ed;
    char* endBind;
} Tlogin_reply;

/* The client-title reply. The text members point at buffers of the sizes above. */
typedef struct Ttitle_reply {
    int32_t id;
    char* title;
    char* url;
    int32_t usertype;
    char* msg;
    int32_t isopen;
    int32_t isbind;
} Ttitle_reply;

/* One entry of the server-type catalogue. */
typedef struct Tservice_type {
    char id[32];
    char name[64];
    char pid[32];
    int32_t level;
} Tservice_type;

/* Key-value callback of the file parsers: `count` names and value slots; the
 * storage behind the slots is valid only during the call. `last` is the
 * caller's context value, or for the server-address callback a pointer to the
 * server's 32-bit result slot. The result is ignored. */
typedef int32_t (*kzr_kv_callback)(int32_t count, const char* const* names, void* const* values, void* last);

KZR_PORTAL_EXPORT int32_t http_access_protocol1(const char* host, const char* path, int32_t port, const char* tag,
                                                const char* body, int32_t length, char* reply, int32_t* reply_size);

/* Stores the raw reply in `file_name`; the file is replaced only by a complete reply. */
KZR_PORTAL_EXPORT int32_t http_access_protocol2(const char* host, const char* path, int32_t port, const char* tag,
                                                const char* body, int32_t length, const char* file_name);

KZR_PORTAL_EXPORT int32_t get_verification_from_service(const char* host, const char* path, int32_t port,
                                                        const char* tag, const char* body, int32_t length,
                                                        Tlogin_reply* reply);

/* `ip` holds KZR_LOCAL_IP_SIZE bytes. */
KZR_PORTAL_EXPORT int32_t get_local_ip_from_service(const char* host, const char* path, int32_t port, const char* tag,
                                                    const char* body, int32_t length, char* ip);

/* `msg` holds KZR_VPN_MSG_SIZE bytes. */
KZR_PORTAL_EXPORT int32_t get_loginvpn_from_service(const char* host, const char* path, int32_t port, const char* tag,
                                                    const char* body, int32_t length, int32_t* result, char* msg);

/* Returns the reply's "err" (1 = success) once the reply was read, 0 when it
 * is 0 or missing, else a status code. */
KZR_PORTAL_EXPORT int32_t get_kzr_client_title_from_service(const char* host, const char* path, int32_t port,
                                                            const char* tag, const char* body, int32_t length,
                                                            Ttitle_reply* reply);

/* Fills at most `capacity` entries of `types`, in the order of the reply. */
KZR_PORTAL_EXPORT int32_t get_services_type(const char* host, const char* path, int32_t port, const char* tag,
                                            const char* body, int32_t length, Tservice_type* types, int32_t capacity);

/* Parses a stored server list: for each server, `address` once per element of
 * its "serverip" array, then `server` once. */
KZR_PORTAL_EXPORT int32_t get_data_from_file(const char* file_name, kzr_kv_callback server, kzr_kv_callback address,
                                             void* context, int32_t* err);

/* Parses a stored server-type catalogue: `type` once per element. */
KZR_PORTAL_EXPORT int32_t get_servertype_from_file(const char* file_name, void* context, kzr_kv_callback type,
                                                   int32_t* err);

#ifdef __cplusplus
}
#endif

#endif
