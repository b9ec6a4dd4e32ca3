/*
 * Turns a transfer's HttpResult into a FetchReport and renders its error as one line in Chinese or
 * English. ReportFromHttpResult copies the raw facts, picks the time limit that applied, and maps
 * each HttpFailure to a FetchError. The two text functions switch over the same FetchError values
 * and read only the fields that mapping filled.
 */
#include "FetchReport.h"

#include "fetch/UrlParts.h"

FetchReport ReportFromHttpResult(const std::string &address, const HttpResult &result, int timeoutSeconds)
{
    FetchReport report;
    report.address = address;
    report.httpStatus = result.status;
    report.detail = result.curlMessage;
    report.bytes = result.body.size();
    report.sentHeaders = result.sentHeaders;
    report.timeoutSeconds = timeoutSeconds;
    // A result that names its own limit wins over the caller's figure and is rounded up: 1500 ms
    // gives 2 s, 30000 ms gives 30 s. Without one, timeLimit stays Unknown and the texts use the
    // plain "after N s" form.
    if (result.timeLimitMs > 0) {
        report.timeoutSeconds = (result.timeLimitMs + 999) / 1000;
        report.timeLimit = result.overallLimit ? TimeLimit::Overall : TimeLimit::Idle;
    }
    report.host = UrlHost(address);
    // Unredirected, the page is the one asked for, spelled as the caller
    // knows it (libcurl's spelling is percent-encoded).
    if (!result.effectiveUrl.empty())
        report.finalAddress = result.redirectCount > 0 ? result.effectiveUrl : address;
    switch (result.failure) {
    case HttpFailure::None:
        // A transfer that did not fail can still be an error. Status 404 gives HttpStatus, and
        // status 200 with an empty body gives EmptyPage. A 3xx is judged only by whether its body
        // is empty.
        if (result.status >= 400)
            report.error = FetchError::HttpStatus;
        else if (result.body.empty())
            report.error = FetchError::EmptyPage;
        break;
    case HttpFailure::BadAddress:
        report.error = FetchError::RefusedAddress;
        break;
    case HttpFailure::Setup:
    case HttpFailure::Resolve:
    case HttpFailure::Connect:
    case HttpFailure::Send:
        report.error = FetchError::CannotConnect;
        break;
    case HttpFailure::NoResponse:
    case HttpFailure::Receive:
        // libcurl's 28 is CURLE_OPERATION_TIMEDOUT.
        report.error = result.curlCode == 28 ? FetchError::TimedOut
                       : result.failure == HttpFailure::NoResponse ? FetchError::CannotConnect
                                                                   : FetchError::Broken;
        break;
    case HttpFailure::TooLarge:
        report.error = FetchError::TooLarge;
        break;
    case HttpFailure::Aborted:
        report.error = FetchError::Cancelled;
        break;
    case HttpFailure::TooManyRedirects:
        report.error = FetchError::TooManyRedirects;
        break;
    case HttpFailure::RefusedRedirect:
        report.error = FetchError::RefusedRedirect;
        break;
    case HttpFailure::HeaderTooLarge:
        report.error = FetchError::HeaderTooLarge;
        break;
    }
    // The switch maps Connect to CannotConnect; a connection attempt that ran out of time is
    // reported as a time-out instead.
    if (result.failure == HttpFailure::Connect && result.curlCode == 28)
        report.error = FetchError::TimedOut;
    return report;
}

std::string FetchErrorTextZh(const FetchReport &report)
{
    switch (report.error) {
    case FetchError::None:
        return {};
    case FetchError::RefusedAddress:
        return "拒绝的地址：" + report.address;
    case FetchError::CannotConnect:
        // When no host could be taken from the address, the whole address is named.
        return "无法连接到 " + (report.host.empty() ? report.address : report.host);
    case FetchError::TimedOut:
        // Idle and Overall name the limit that ran out; Unknown breaks out to the generic text
        // below.
        switch (report.timeLimit) {
        case TimeLimit::Idle:
            return "超时（" + std::to_string(report.timeoutSeconds) + " 秒没有收到数据）";
        case TimeLimit::Overall:
            return "超时（整页超过 " + std::to_string(report.timeoutSeconds) + " 秒的时限）";
        case TimeLimit::Unknown:
            break;
        }
        return "超时（" + std::to_string(report.timeoutSeconds) + " 秒）";
    case FetchError::HttpStatus:
        return "HTTP " + std::to_string(report.httpStatus);
    case FetchError::EmptyPage:
        return "空白页面";
    case FetchError::Broken:
        return "页面传输中断";
    case FetchError::TooLarge:
        return "页面过大";
    case FetchError::Cancelled:
        return "已取消";
    case FetchError::TooManyRedirects:
        return "重定向过多（循环重定向）";
    case FetchError::RefusedRedirect:
        return "重定向到不允许的地址类型（只取 http 与 https）";
    case FetchError::HeaderTooLarge:
        return "响应头过大";
    }
    // Reached only for a value that matches none of the enum's named members.
    return {};
}

std::string FetchErrorTextEn(const FetchReport &report)
{
    switch (report.error) {
    case FetchError::None:
        return {};
    case FetchError::RefusedAddress:
        return "refused address " + report.address;
    case FetchError::CannotConnect:
        // Uses the same fallbacks as the Chinese text: the address when there is no host, and the
        // generic time-out text when the limit is Unknown.
        return "cannot connect to " + (report.host.empty() ? report.address : report.host);
    case FetchError::TimedOut:
        switch (report.timeLimit) {
        case TimeLimit::Idle:
            return "timed out: no data for " + std::to_string(report.timeoutSeconds) + " s";
        case TimeLimit::Overall:
            return "timed out: the page took longer than its limit of " + std::to_string(report.timeoutSeconds) + " s";
        case TimeLimit::Unknown:
            break;
        }
        return "timed out after " + std::to_string(report.timeoutSeconds) + " s";
    case FetchError::HttpStatus:
        return "HTTP " + std::to_string(report.httpStatus);
    case FetchError::EmptyPage:
        return "empty page";
    case FetchError::Broken:
        return "the page broke off";
    case FetchError::TooLarge:
        return "the page is too large";
    case FetchError::Cancelled:
        return "cancelled";
    case FetchError::TooManyRedirects:
        return "too many redirects";
    case FetchError::RefusedRedirect:
        return "redirect to a refused scheme (only http and https are fetched)";
    case FetchError::HeaderTooLarge:
        return "header too large";
    }
    return {};
}
