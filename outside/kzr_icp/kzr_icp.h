/* Line-query library: a query the client runs once at start, on a thread of
 * its own. Every export takes no arguments. */
#ifndef KZR_ICP_H
#define KZR_ICP_H

#ifdef __cplusplus
extern "C" {
#endif

#define KZR_ICP_EXPORT __attribute__((visibility("default")))

KZR_ICP_EXPORT int ks_kzr_icp_version(void);
/* 1 when the library is ready for ks_kzr_icp_query. */
KZR_ICP_EXPORT int ks_kzr_icp_init(void);
KZR_ICP_EXPORT void ks_kzr_icp_free(void);
KZR_ICP_EXPORT int ks_kzr_icp_query(void);

#ifdef __cplusplus
}
#endif

#endif
