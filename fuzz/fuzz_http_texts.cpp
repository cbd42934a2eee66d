// libFuzzer target: the texts that arrive from outside for HTTP and the OS
// queries. Reply headers of any bytes become a header map whose keys and values
// hold no line end and where the first of a key wins; a verb and header lines
// pass the request check only when they could not split a request; locale names,
// kernel releases and driver texts of any bytes give answers within their ranges.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "core/value/value.h"
#include "data/ds/ds_map.h"
#include "services/http_request.h"
#include "services/os_queries.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckHeaderMap(const std::string& text) {
    // The expected pairs: tokens between runs of CR and LF, key before the first
    // ": ", the first of a key kept.
    std::map<std::string, std::string> expected;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        const std::string token = text.substr(at, end - at);
        const size_t separator = token.find(": ");
        if (separator != std::string::npos) expected.emplace(token.substr(0, separator), token.substr(separator + 2));
        at = end + 1;
    }
    auto* context = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, false);
    HTTP_ParseResponseHeaders(context, text.c_str());
    CDS_Map* map = DS_GetMap(context->headerMap);
    Check(map != nullptr && static_cast<size_t>(map->Size()) == expected.size());
    for (MapPair* pair = map->FindFirst(); pair != nullptr; pair = map->FindNext(&pair->key)) {
        const char* key = ScriptValue_GetString(&pair->key);
        const char* value = ScriptValue_GetString(&pair->value);
        const auto it = expected.find(key != nullptr ? key : "");
        Check(it != expected.end() && it->second == (value != nullptr ? value : ""));
    }
    HTTP_RemoveRequest(context);
}

void CheckRequest(const std::string& verb, const std::string& headers) {
    if (!HTTP_RequestIsValid(verb.c_str(), headers.c_str())) return;
    Check(!verb.empty() && verb.find_first_of(" \t\r\n:/") == std::string::npos);
    for (size_t i = 0; i < headers.size(); ++i) {
        if (headers[i] == '\r') Check(i + 1 < headers.size() && headers[i + 1] == '\n');
        if (headers[i] == '\n') Check(i > 0 && headers[i - 1] == '\r');
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Cut at the first zero byte, as the callers' texts are.
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    CheckHeaderMap(text);

    const size_t split = text.find(' ');
    CheckRequest(text.substr(0, split), split == std::string::npos ? "" : text.substr(split + 1));

    const char* language = OS_LanguageOfLocale(text.c_str());
    Check(language != nullptr && std::strlen(language) >= 2 && std::strlen(language) <= 3);
    char region[10];
    OS_RegionOfLocale(text.c_str(), region, sizeof region);
    Check(std::strlen(region) <= 3);
    const int32_t version = OS_VersionOfRelease(text.c_str());
    Check(version == -1 || version >= 0);
    OS_DriverVersionOfText(text.c_str());
    return 0;
}
