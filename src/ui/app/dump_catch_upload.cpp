/*
 * Builds the crash report form and posts it to the configured log server. It shows the server's
 * reply and decides from the HTTP status whether the report counts as delivered.
 */
#include "ui/app/dump_catch_upload.h"

#include <cstdio>
#include <map>

#include "online/curl_http_post.h"
#include "online/query_encoding.h"
#include "online/service_config.h"
#include "online/text_conversions.h"
#include "settings/app_profile.h"
#include "ui/app/module_message.h"

std::string CrashReportForm(const std::string& crashText, const std::string& machineId,
                            const std::string& userId, const std::string& productCode) {
    // BuildQuery orders by key, which is the order the log server expects.
    const std::map<std::string, std::string> pairs = {
        {"exception", crashText}, {"mcode", machineId}, {"uid", userId}, {"vform", productCode}};
    return BuildQuery(pairs, true);
}

int CBLLDumpCatchUpload::OnDumpCatch(const char* crashText) {
    const std::string& logUrl = TheServiceConfig().logUrl;
    if (logUrl.empty()) {
        std::fprintf(stderr,
                     "pelicap: no log_url in service.ini; the crash report was not sent and "
                     "stays for the next start\n");
        // Returning 0 keeps the report pending, as a failed transfer does.
        return 0;
    }
    CCurlHttpPost request(logUrl, "", kConnectTimeoutMs, kTimeoutSec, 0);
    // No user identifier on Linux: the pair goes out empty.
    request.setPostData(CrashReportForm(crashText ? crashText : "", machineId_, "", productCode_));
    if (!request.perform()) {
        ShowModuleMessage("错误", request.getLastError());
        return 0;
    }
    long status = 0;
    curl_easy_getinfo(request.handle(), CURLINFO_RESPONSE_CODE, &status);
    ShowModuleMessage("提示", Utf8ToOem(request.reply()));
    // Only a code from 200 to 299 returns 1. The reply body is shown before this check, so a 500
    // answer is shown too and still returns 0.
    return status >= 200 && status < 300 ? 1 : 0;
}
