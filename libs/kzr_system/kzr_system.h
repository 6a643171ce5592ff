/* kzr_system: starting the program with the user's session, the switch that
 * lets L2TP dial without IPsec, system services, and the kernel's version.
 *
 * Texts are zero-terminated 8-bit (GBK) texts. Autostart is an XDG autostart
 * entry of the current user named after the value "quillon"; the L2TP switch
 * is a value of the file-backed registry; services are systemd units. Every
 * export returns a status code, KZR_SYSTEM_OK on success, apart from
 * check_auto_start_status and get_os_version, which say what they return.
 * Some results pass the system's own error number (errno) through, as noted.
 * Every failure also prints one line to the standard output, for diagnosis
 * only. Nothing here keeps state between calls. */
#ifndef KZR_SYSTEM_H
#define KZR_SYSTEM_H

#ifdef __cplusplus
extern "C" {
#endif

#define KZR_SYSTEM_EXPORT __attribute__((visibility("default")))

/* One field of the list that start_service takes: a zero-terminated name. */
#define KZR_SYSTEM_SERVICE_NAME_SIZE 100

enum {
    KZR_SYSTEM_OK = 0,
    KZR_SYSTEM_NO_MEMORY = 1,
    KZR_SYSTEM_PARAM = 3,
    /* systemctl cannot be run or the service manager does not answer */
    KZR_SYSTEM_OPEN_MANAGER = 307,
    /* no such unit, or a name that is not a unit name */
    KZR_SYSTEM_OPEN_SERVICE = 308,
    KZR_SYSTEM_QUERY_STATUS = 309,
    /* the unit did not start, or start_service got no list */
    KZR_SYSTEM_START = 312,
    KZR_SYSTEM_QUERY_CONFIG = 316,
    KZR_SYSTEM_CHANGE_CONFIG = 318,
    KZR_SYSTEM_CREATE = 319,
    KZR_SYSTEM_DELETE = 320,
    KZR_SYSTEM_REGISTRY_OPEN = 401,
    KZR_SYSTEM_REGISTRY_WRITE = 402,
};

/* Autostart. The entry is the file "quillon.desktop" in the autostart folder
 * ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart). */

/* Writes the entry that starts the program at `path` (its first `length`
 * bytes) with the user's session. An entry that exists already is left as it
 * is, whatever it starts, and counts as success. Returns KZR_SYSTEM_PARAM
 * without a path, KZR_SYSTEM_REGISTRY_OPEN when the folder cannot be made,
 * KZR_SYSTEM_REGISTRY_WRITE when the entry cannot be written (or the path
 * holds a line break, is not valid GBK, or holds both '%' and '='). A path
 * holding '%' is started through env, since desktops look the program up
 * before they expand the Exec line's "%%". */
KZR_SYSTEM_EXPORT int auto_start(const char* path, int length);

/* Removes the entry. KZR_SYSTEM_OK also when there was none;
 * KZR_SYSTEM_REGISTRY_OPEN when the user's folders are unknown; else the
 * errno of the removal. */
KZR_SYSTEM_EXPORT int delete_auto_start(void);

/* 1 when the entry exists, 0 when it does not or cannot be looked for. */
KZR_SYSTEM_EXPORT int check_auto_start_status(void);

/* The L2TP switch: the 32-bit value "ProhibitIpSec" of the local-machine key
 * "System\CurrentControlSet\Services\Rasman\Parameters". */

/* Writes the value 1 unless the value exists already (then it is left as it
 * is). The errno of opening the key when that fails;
 * KZR_SYSTEM_REGISTRY_WRITE when the value cannot be written. */
KZR_SYSTEM_EXPORT int add_reg_value_l2tp(void);

/* Deletes the value; KZR_SYSTEM_OK also when there was none.
 * KZR_SYSTEM_REGISTRY_OPEN when the key cannot be opened; else the errno of
 * writing the key back. */
KZR_SYSTEM_EXPORT int delete_reg_value_l2tp(void);

/* The running kernel's version as major * 100 + minor (601 for 6.1); 0 when
 * it cannot be read. */
KZR_SYSTEM_EXPORT int get_os_version(void);

/* Services, as systemd units. A service name not ending in ".service" names the
 * unit "<name>.service". Unit files are written to the folder given by the key
 * "units" of the section [services] in settings.ini beside the program
 * (default /etc/systemd/system). */

/* Creates the unit of a program that runs as its own process, as root, and
 * starts at boot (enabled). KZR_SYSTEM_PARAM when an argument is missing;
 * KZR_SYSTEM_OPEN_MANAGER; KZR_SYSTEM_CREATE when the unit exists already or
 * cannot be written or enabled. */
KZR_SYSTEM_EXPORT int install_services(const char* name, const char* display_name, const char* path);

/* Disables the unit and deletes its file. KZR_SYSTEM_PARAM, _OPEN_MANAGER,
 * _OPEN_SERVICE; KZR_SYSTEM_DELETE when it cannot be disabled or its file is
 * not one of ours. */
KZR_SYSTEM_EXPORT int uninstall_services(const char* name);

/* Starts each named service of `names` (`count` fields) that is neither
 * running nor starting, unmasking and enabling a masked one first. Empty
 * fields are skipped. Returns the code of the last step taken (KZR_SYSTEM_OK
 * when every step succeeded); KZR_SYSTEM_START without a list. */
KZR_SYSTEM_EXPORT int start_service(const char (*names)[KZR_SYSTEM_SERVICE_NAME_SIZE], int count);

#ifdef __cplusplus
}
#endif

#endif
