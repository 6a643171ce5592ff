// Turning a raw reply (a zlib stream of JSON) into the caller's record. The
// request exports send, then hand their raw reply here.
#pragma once

#include "kzr_portal.h"

#include <cstdint>
#include <string>

// Each returns 0 or the export's status code for a reply that cannot be read.
int32_t read_login_reply(const std::string& raw, Tlogin_reply* reply);
int32_t read_local_ip_reply(const std::string& raw, char* ip);
int32_t read_loginvpn_reply(const std::string& raw, int32_t* result, char* msg);
// Returns the reply's "err" as the title export does.
int32_t read_title_reply(const std::string& raw, Ttitle_reply* reply);
int32_t read_services_type_reply(const std::string& raw, Tservice_type* types, int32_t capacity);

// Inflates `raw` into `out`, at most `capacity` bytes; `length` gets the size.
int32_t inflate_reply(const std::string& raw, char* out, unsigned long capacity, unsigned long& length);
