/*
 * Forwards every message to the platform writer at debug level.
 */
#include "core/kzr_log.h"

#include "platform/log.h"

void log(std::string_view label, std::string_view message)
{
    platform::log_write(platform::LogLevel::debug, label, message);
}
