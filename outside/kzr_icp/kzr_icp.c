#include "kzr_icp.h"

/* The service has no line query for this platform yet: the library reports
 * itself ready so the client's start-up goes on, and its query has nothing
 * to ask. */

static int icp_ready;

int ks_kzr_icp_version(void)
{
    return 1;
}

int ks_kzr_icp_init(void)
{
    icp_ready = 1;
    return 1;
}

void ks_kzr_icp_free(void)
{
    icp_ready = 0;
}

int ks_kzr_icp_query(void)
{
    return icp_ready ? 0 : -1;
}
