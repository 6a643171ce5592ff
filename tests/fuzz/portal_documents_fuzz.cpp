// The stored server list and server-type catalogue parsers.
#include "fuzz_input.h"
#include "libs/kzr_portal/portal_documents.h"

#include <cstdio>
#include <cstring>

namespace {

// Reads every value as the program would, so an unterminated text or a bad
// slot shows up under the sanitizers.
int32_t touch(int32_t count, const char* const* names, void* const* values, const char* kinds)
{
    // The sum counts each name's length plus, by the kind letter at the same position, a text's
    // length, an int's low bit or whether a float is positive. Any other letter, such as 'v',
    // leaves that value unread.
    size_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        total += std::strlen(names[i]);
        if (kinds[i] == 't')
            total += std::strlen(static_cast<const char*>(values[i]));
        else if (kinds[i] == 'i')
            total += static_cast<size_t>(*static_cast<const int32_t*>(values[i]) & 1);
        else if (kinds[i] == 'f')
            total += *static_cast<const float*>(values[i]) > 0 ? 1 : 0;
    }
    return static_cast<int32_t>(total);
}

// Each letter of the kind string gives the kind of the slot at the same position, so this string
// must follow the order in which the server parser passes its values.
int32_t on_server(int32_t count, const char* const* names, void* const* values, void*)
{
    return touch(count, names, values, "iiiiivtiittf");
}

// Besides reading the values, each call adds one to the int32_t that slot points to.
int32_t on_address(int32_t count, const char* const* names, void* const* values, void* slot)
{
    *static_cast<int32_t*>(slot) += 1;
    return touch(count, names, values, "tii");
}

int32_t on_type(int32_t count, const char* const* names, void* const* values, void*)
{
    return touch(count, names, values, "ttti");
}

}  // namespace

// Sends stdout to /dev/null once, before any input runs, so whatever the parsers print does not
// flood the fuzzer's output.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Inputs that start with 'J' arrive here compressed by fuzz_stream. Any other input is passed
    // on byte for byte.
    const std::string stored = fuzz_stream(data, size);
    const auto* bytes = reinterpret_cast<const unsigned char*>(stored.data());
    int32_t err = 0;
    parse_server_document(bytes, stored.size(), on_server, on_address, nullptr, &err);
    // Both parsers read the same bytes and share one err variable, which is not reset between the
    // two calls.
    parse_servertype_document(bytes, stored.size(), nullptr, on_type, &err);
    return 0;
}
