/* kzr_netkit: IPv4 routes and adapters, DNS settings, name resolution,
 * address texts and a sampler of one interface's throughput.
 *
 * Texts are zero-terminated 8-bit texts; addresses are dotted-quad texts or
 * 32-bit values in network byte order, as inet_addr gives them. An output
 * buffer for an address holds KZR_NETKIT_ADDRESS_SIZE bytes. Every export
 * returns a status code, KZR_NETKIT_OK on success, apart from the three
 * sampler exports, which say what they return. Every failure also prints one
 * line to the standard output, for diagnosis only. Nothing here keeps state
 * apart from the sampler. */
#ifndef KZR_NETKIT_H
#define KZR_NETKIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KZR_NETKIT_EXPORT __attribute__((visibility("default")))

#define KZR_NETKIT_ADDRESS_SIZE 16

enum {
    KZR_NETKIT_OK = 0,
    KZR_NETKIT_NO_MEMORY = 1,
    KZR_NETKIT_PARAM = 3,
    KZR_NETKIT_FILE_OPEN = 4,
    /* get_local_ip: adapters; get_local_gateway: forwarding table */
    KZR_NETKIT_READ_TABLE = 320,
    KZR_NETKIT_REGISTRY_OPEN = 401,
    KZR_NETKIT_REGISTRY_WRITE = 402,
    KZR_NETKIT_REGISTRY_CLOSE = 403,
    KZR_NETKIT_ADAPTER_ADDRESSES = 408,
    /* delete_route: the table cannot be read or the route not deleted */
    KZR_NETKIT_DELETE_ROUTE = 412,
    KZR_NETKIT_ADAPTER_LIST = 415,
    KZR_NETKIT_SPEED_COPIED = 419,
    /* the sampler's lock or the interface counters */
    KZR_NETKIT_SAMPLER = 420,
    KZR_NETKIT_NO_SUCH_INDEX = 422,
    KZR_NETKIT_NETWORK_PARAMS = 423,
    KZR_NETKIT_NO_GATEWAY = 424,
    KZR_NETKIT_RESOLVE = 501,
};

/* Routes. Every route made here is a static route through `next_hop` with
 * metric 1 (the kernel's priority) `metric`. Destination, mask and next hop
 * must be dotted-quad texts; any other text (an empty one included) is
 * refused with KZR_NETKIT_PARAM. */

/* Creates one route on the first adapter that carries `if_address` among its
 * addresses (when none does, the kernel picks the interface of the next
 * hop). Returns the kernel's own answer: 0, or its errno value (EEXIST when
 * the same route is there already). */
KZR_NETKIT_EXPORT int add_item_route(const char* destination, const char* mask, const char* if_address,
                                     const char* next_hop, uint32_t metric);

/* Creates a route for every line of a route file: the network address, a
 * comma and the mask, in dotted notation, ending in LF or CR LF. A line
 * without both texts counts as failed. Returns the result of the file's last
 * line (0 for a file without routes) and the two counts. */
KZR_NETKIT_EXPORT int add_route_by_file(const char* path, const char* if_address, const char* next_hop,
                                        uint32_t metric, int* added, int* failed);

/* Deletes the first route of the table with this destination, mask and next
 * hop; 0 also when there is none. */
KZR_NETKIT_EXPORT int delete_route(const char* destination, const char* mask, const char* next_hop);

/* The next hop of the default route with the lowest metric below 100000. */
KZR_NETKIT_EXPORT int get_local_gateway(char* gateway);

/* Adapters. */

/* The index of the first adapter whose first address is `address`; `index`
 * is left alone when there is none. */
KZR_NETKIT_EXPORT int get_adapter_index(const char* address, uint32_t* index);

/* The first address of the last adapter whose first gateway is `gateway`;
 * empty, and 0, when no adapter has it. */
KZR_NETKIT_EXPORT int get_local_ip(const char* gateway, char* address);

/* DNS and names. */

/* The system's first two DNS servers; the second is empty when there is one. */
KZR_NETKIT_EXPORT int get_dns_value(char* primary, char* secondary);

/* Writes "primary,secondary" (cut to 127 characters) as the value
 * "NameServer" of every adapter's key below
 * System\CurrentControlSet\Services\Tcpip\Parameters\Interfaces in the
 * local-machine hive of the registry. Returns the last adapter's result. */
KZR_NETKIT_EXPORT int set_dns_value(const char* primary, const char* secondary);

/* The first IPv4 address of `name`. */
KZR_NETKIT_EXPORT int get_host_ip_by_name(const char* name, char* address);

/* Conversions. */

/* The dotted text of `address` in `text`, which holds `size` bytes; the text
 * must fit. */
KZR_NETKIT_EXPORT int ip_digit_to_string(uint32_t address, char* text, uint32_t size);

/* The value of a dotted-quad text; any other text is refused with
 * KZR_NETKIT_PARAM and leaves `address` alone. */
KZR_NETKIT_EXPORT int ip_string_to_digit(const char* text, uint32_t* address);

/* The throughput sampler: one per process, on a thread of its own, measuring
 * the bytes per second sent and received by one interface about once a
 * second. */

/* Starts sampling interface `if_index` (stopping an earlier sampler);
 * returns 1 when the sampler runs, 0 otherwise. */
KZR_NETKIT_EXPORT int init_net_speed(uint32_t if_index);

/* The last rates; returns KZR_NETKIT_SPEED_COPIED, or KZR_NETKIT_SAMPLER
 * when no sampler runs. Both outputs are 0 until the first second passed. */
KZR_NETKIT_EXPORT int get_net_speed(uint32_t* sent_per_second, uint32_t* received_per_second);

/* Stops the sampler and waits for its thread; returns 1 when one ran. */
KZR_NETKIT_EXPORT int un_init_net_speed(void);

#ifdef __cplusplus
}
#endif

#endif
