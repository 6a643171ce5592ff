/*
 * Moves the selection between the context's current-selection fields and the two edition records.
 * Storing copies the current fields out to the active edition's record, and activating copies that
 * record back in. Each switch stores the leaving selection, flips versionType, restores the other
 * record, saves the account's settings and sets the version name. Game name and id travel only
 * with the game record. After every restore, hooks may redetect an automatic line and redraw the
 * labels.
 */
#include "core/edition.h"

#include "core/kzr_global_context.h"
#include "core/settings_files.h"

// The hooks start empty, and each one is called only once it has been set.
EditionHooks g_edition_hooks;

namespace {

void copy_current_to(Tedition_selection& record, bool with_game)
{
    const Tglobal_context& c = *g_context;
    record.serverName = c.servname;
    record.serverId = c.servid;
    record.serverIp = c.servip;
    record.localNet_1 = c.localnet_1;
    record.localNet = c.localnet;
    record.dial = c.dial;
    record.dialAuto = c.dialAuto;
    record.dialName = c.dialname;
    if (with_game) {
        record.gameName = c.gameName;
        record.gameId = c.gameId;
    }
}

void copy_to_current(const Tedition_selection& record, bool with_game)
{
    Tglobal_context& c = *g_context;
    c.servname = record.serverName;
    c.servid = record.serverId;
    c.servip = record.serverIp;
    c.localnet_1 = record.localNet_1;
    c.localnet = record.localNet;
    c.dial = record.dial;
    c.dialAuto = record.dialAuto;
    c.dialname = record.dialName;
    if (with_game) {
        c.gameName = record.gameName;
        c.gameId = record.gameId;
    } else {
        // The network record carries no game, so activating it clears any game left over from the
        // game edition.
        c.gameName.clear();
        c.gameId = 0;
    }
}

void after_selection_restored()
{
    // Only a restored automatic line is detected again; a fixed line is kept as it was stored.
    if (g_context->localnet_1 == lnauto && g_edition_hooks.derive_line)
        g_edition_hooks.derive_line();
    if (g_edition_hooks.refresh_labels)
        g_edition_hooks.refresh_labels();
}

}  // namespace

Edition active_edition()
{
    return static_cast<Edition>(g_context->versionType);
}

void store_edition_selection()
{
    if (active_edition() == Edition::game)
        copy_current_to(g_context->serverGame, true);
    else if (active_edition() == Edition::network)
        copy_current_to(g_context->servernet, false);
}

void activate_edition_selection()
{
    if (active_edition() == Edition::network) {
        copy_to_current(g_context->servernet, false);
        g_context->versionName = kNetworkEditionVersion;
    } else if (active_edition() == Edition::game) {
        copy_to_current(g_context->serverGame, true);
        g_context->versionName = kGameEditionVersion;
    } else {
        // A versionType of neither edition leaves the current fields and the version name
        // untouched and runs no hooks.
        return;
    }
    after_selection_restored();
}

void switch_to_game_edition()
{
    if (active_edition() != Edition::network)
        return;
    copy_current_to(g_context->servernet, false);
    g_context->versionType = static_cast<uint8_t>(Edition::game);
    copy_to_current(g_context->serverGame, true);
    // The settings file keeps both edition records, so it is written only after the leaving
    // selection has been stored.
    save_user_ini(g_context->account);
    g_context->versionName = kGameEditionVersion;
    after_selection_restored();
}

void switch_to_network_edition()
{
    if (active_edition() != Edition::game)
        return;
    g_context->versionType = static_cast<uint8_t>(Edition::network);
    copy_current_to(g_context->serverGame, true);
    copy_to_current(g_context->servernet, false);
    save_user_ini(g_context->account);
    g_context->versionName = kNetworkEditionVersion;
    after_selection_restored();
}
