/*
 * Creates and releases the shared context and the speed list. Init frees any earlier pair first,
 * so calling it twice leaks nothing.
 */
#include "core/kzr_global_context.h"

Tglobal_context* g_context = nullptr;
std::vector<TSpeeding*>* g_speed_list = nullptr;

void kzr_global_context_init()
{
    kzr_global_context_free();
    g_context = new Tglobal_context();
    g_speed_list = new std::vector<TSpeeding*>();
}

void kzr_global_context_free()
{
    delete g_speed_list;
    g_speed_list = nullptr;
    delete g_context;
    g_context = nullptr;
}
