// Request bodies: "act=<action>&key=value&...", converted to GBK, with every
// value percent-encoded as an HTML form encodes it, so a value holding "&" or
// "=" arrives as it was typed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using FormField = std::pair<std::string_view, std::string_view>;

// nullopt when a value has no GBK form.
std::optional<std::string> form_text(std::string_view action, const std::vector<FormField>& fields);

// "key=value&..." encoded the same way, for the query of a web page's address.
std::optional<std::string> query_text(const std::vector<FormField>& fields);

// The form with the values of its password fields replaced by "***", for logs.
std::string masked_form(std::string_view form);
