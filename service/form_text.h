// Request bodies: "act=<action>&key=value&...", converted to GBK. A value
// escapes only "%", "&", "=", "+" and control bytes (as %XX), so a value holding
// them arrives as it was typed, while GBK bytes and spaces go as they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using FormField = std::pair<std::string_view, std::string_view>;

// nullopt when a value has no GBK form.
std::optional<std::string> form_text(std::string_view action, const std::vector<FormField>& fields);

// A body of one field whose value goes unescaped (a JSON document that holds
// no "&" or "="); nullopt when it has no GBK form.
std::optional<std::string> raw_form_text(std::string_view action, std::string_view key, std::string_view value);

// "key=value&..." percent-encoded as an HTML form encodes it, for the query of
// a web page's address.
std::optional<std::string> query_text(const std::vector<FormField>& fields);

// The form with the values of its password fields replaced by "***", for logs.
std::string masked_form(std::string_view form);
