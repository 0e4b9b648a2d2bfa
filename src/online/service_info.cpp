#include "online/service_info.h"

#include <curl/curl.h>
#include <json/json.h>

#include <cctype>
#include <memory>
#include <string_view>

#include "online/one_shot_http.h"
#include "online/request_signature.h"
#include "online/text_conversions.h"
#include "settings/debug_trace.h"

namespace {

// Members of anything but an object read as null, so that a reply of an unexpected shape
// reads as missing members instead of making the reader throw.
const Json::Value& Member(const Json::Value& value, const char* name) {
    static const Json::Value null;
    return value.isObject() ? value[name] : null;
}

// Text of a scalar member; objects and arrays have no text and read as empty.
std::string Text(const Json::Value& value) {
    if (value.isObject() || value.isArray()) return {};
    return value.asString();
}

std::string ReplaceAll(std::string_view text, char from, std::string_view to) {
    std::string out;
    for (char c : text) {
        if (c == from)
            out += to;
        else
            out += c;
    }
    return out;
}

// The "LoadUrl" keys that are used. web and kfurl are opened by the desktop later, so only web
// addresses replace them.
struct ServiceValue {
    const char* key;
    void (*apply)(AppProfile& profile, const std::string& value);
};

constexpr ServiceValue kServiceValues[] = {
    {"web",
     [](AppProfile& p, const std::string& v) {
         if (IsWebAddress(v)) p.webSiteAddress = v;
     }},
    {"kfurl",
     [](AppProfile& p, const std::string& v) {
         if (IsWebAddress(v)) p.customerServiceAddress = v;
     }},
    {"qq", [](AppProfile& p, const std::string& v) { p.contactNumber = v; }},
    {"ad", [](AppProfile& p, const std::string& v) { p.advertisingFlag = v == "1" ? 1 : 0; }},
};

bool ParseJson(const std::string& reply, Json::Value& root) {
    std::string_view text(reply.c_str());  // up to the first zero byte
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        return reader->parse(text.data(), text.data() + text.size(), &root, nullptr);
    } catch (const std::exception&) {
        return false;  // the reader throws on nesting deeper than its limit
    }
}

}  // namespace

std::string ServiceInfoAddress(const AppProfile& profile, const ServiceConfig& config,
                               const std::string& nonce) {
    const std::string signedText =
        "install=" + profile.firstStart + "&m_id=" + profile.machineId + "&nonce_str=" + nonce +
        "&version_information=" + profile.productCode + "&key=" + config.signKey;
    return config.base + "Index/UserLogin/DoLoadInfo?install=" + profile.firstStart +
           "&m_id=" + profile.machineId + "&version_information=" + profile.productCode +
           "&nonce_str=" + nonce + "&sign=" + SignRequest(signedText);
}

void ApplyServiceValues(const std::string& loadUrl, AppProfile& profile) {
    std::string_view rest(loadUrl);
    while (!rest.empty()) {
        size_t end = rest.find(';');
        std::string_view segment = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (segment.empty()) continue;
        size_t colon = segment.find(':');
        std::string key = AsciiLowercase(std::string(segment.substr(0, colon)));
        std::string value = colon == std::string_view::npos
                                ? std::string()
                                : AsciiLowercase(std::string(segment.substr(colon + 1)));
        for (const ServiceValue& known : kServiceValues)
            if (key == known.key) known.apply(profile, value);
    }
}

void ApplyServiceReply(const std::string& reply, AppProfile& profile, ServiceCheckResult& result) {
    Json::Value root;
    if (!ParseJson(reply, root) || !root.isObject()) return;
    if (Text(root["errno"]) != "1000") return;
    result.accepted = true;

    const Json::Value& res = root["res"];
    result.serverVersion = Text(Member(res, "OlVersion"));
    // std::string compares bytes as unsigned char; a prefix is the smaller text.
    if (result.serverVersion > profile.versionNumber) profile.updateAvailable = true;

    std::string memo = Text(Member(res, "UpdateMemo"));
    if (!memo.empty()) profile.updateNotes = ReplaceAll(Utf8ToWide(memo), ',', "  \n");

    ApplyServiceValues(Utf8ToWide(Text(Member(res, "LoadUrl"))), profile);
}

ServiceCheckResult CheckService(const AppProfile& profile, const ServiceConfig& config,
                                const std::string& nonce) {
    ServiceCheckResult result;
    result.profile = profile;
    if (config.base.empty() || nonce.empty()) return result;
    const std::string address = ServiceInfoAddress(profile, config, nonce);
    std::string reply;
    int code = OneShotHttp::Instance().SecureGetRequest(address, reply, kServiceReplyLimit);
    result.sent = true;
    DebugTrace("service check: %s -> %d, %zu bytes", address.c_str(), code, reply.size());
    if (code != CURLE_OK) {
        // What arrived before the failure is a cut-off reply, whatever it parses as.
        result.transferError = code == CURLE_FILESIZE_EXCEEDED
                                   ? ReplyTooLargeText(kServiceReplyLimit)
                                   : curl_easy_strerror(static_cast<CURLcode>(code));
        return result;
    }
    ApplyServiceReply(reply, result.profile, result);
    return result;
}
