/*
 * Owns the program-wide context and speed list: init frees any earlier pair before making new
 * ones, and free leaves both pointers null, so either may run twice.
 */
#include "app/kzr_global_context.h"

#include "servers/speeding.h"

Tglobal_context* g_context = nullptr;
std::vector<std::unique_ptr<TSpeeding>>* g_speed_list = nullptr;

void kzr_global_context_init()
{
    kzr_global_context_free();
    g_context = new Tglobal_context();
    g_speed_list = new std::vector<std::unique_ptr<TSpeeding>>();
}

void kzr_global_context_free()
{
    delete g_speed_list;
    g_speed_list = nullptr;
    delete g_context;
    g_context = nullptr;
}
