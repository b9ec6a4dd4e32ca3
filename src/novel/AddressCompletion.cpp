#include "AddressCompletion.h"

#include "fetch/CurlUrl.h"
#include "text/AsciiCase.h"
#include "text/CodePage.h"

#include <libpsl.h>

#include <algorithm>
#include <vector>

namespace {

// The newest list libpsl has (the system's file or the one built in).
const psl_ctx_t *PublicSuffixes()
{
    static const psl_ctx_t *const context = [] {
        const psl_ctx_t *latest = psl_latest(nullptr);
        return latest != nullptr ? latest : psl_builtin();
    }();
    return context;
}

bool IsDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsIpv4(std::string_view host)
{
    int parts = 0;
    size_t start = 0;
    while (start <= host.size()) {
        const size_t dot = std::min(host.find('.', start), host.size());
        const std::string_view part = host.substr(start, dot - start);
        if (!IsDigits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255)
            return false;
        ++parts;
        start = dot + 1;
    }
    return parts == 4;
}

bool IsLabel(std::string_view label)
{
    return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

bool IsDottedNameWithTld(std::string_view host)
{
    const size_t lastDot = host.rfind('.');
    if (lastDot == std::string_view::npos)
        return false;
    size_t start = 0;
    while (start <= host.size()) {
        const size_t dot = std::min(host.find('.', start), host.size());
        if (!IsLabel(host.substr(start, dot - start)))
            return false;
        start = dot + 1;
    }
    const std::string tld = AsciiLower(host.substr(lastDot + 1));
    const psl_ctx_t *suffixes = PublicSuffixes();
    // Without the implicit "*" rule, only a top-level domain the list knows counts.
    return suffixes != nullptr &&
           psl_is_public_suffix2(suffixes, tld.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
}

// "http" of "http:..."; empty when the text starts with no scheme.
std::string SchemeOf(std::string_view link)
{
    const size_t colon = link.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    for (size_t i = 0; i < colon; ++i) {
        const char c = link[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return {};
    }
    return AsciiLower(link.substr(0, colon));
}

// Browsers drop blanks at the ends of a link and tabs and line breaks inside it.
std::string Cleaned(std::string_view link)
{
    std::string text;
    text.reserve(link.size());
    for (char c : link) {
        if (c != '\t' && c != '\n' && c != '\r')
            text += c;
    }
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string WithoutFragment(std::string address)
{
    const size_t hash = address.find('#');
    if (hash != std::string::npos)
        address.erase(hash);
    return address;
}

constexpr std::string_view kPlaceholder = "~q";

// Every run of bytes beyond ASCII replaced by "~qN~" (N its index in
// `kept`). Nothing is replaced when the text holds "~q" itself.
std::string WithPlaceholders(const std::string &text, std::vector<std::string> &kept)
{
    if (text.find(kPlaceholder) != std::string::npos)
        return text;
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out += text[i++];
            continue;
        }
        size_t end = i;
        while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80)
            ++end;
        out += std::string(kPlaceholder) + std::to_string(kept.size()) + "~";
        kept.push_back(text.substr(i, end - i));
        i = end;
    }
    return out;
}

std::string WithoutPlaceholders(std::string text, const std::vector<std::string> &kept)
{
    for (size_t n = kept.size(); n-- > 0;) {
        const std::string token = std::string(kPlaceholder) + std::to_string(n) + "~";
        const size_t at = text.find(token);
        if (at != std::string::npos)
            text.replace(at, token.size(), kept[n]);
    }
    return text;
}

// The link resolved against an http or https page; empty when the page is
// no such address or the two cannot be joined.
std::string ResolvedAgainst(const std::string &link, std::string_view pageAddress)
{
    const std::string page = GbkToUtf8(pageAddress);
    const std::string pageScheme = SchemeOf(page);
    if (pageScheme != "http" && pageScheme != "https")
        return {};
    CurlUrlHandle url(curl_url());
    if (!url || page.find('\0') != std::string::npos ||
        curl_url_set(url.get(), CURLUPART_URL, page.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK)
        return {};
    // A fragment alone names the page itself; libcurl would resolve it
    // like a path and land on the page's folder.
    if (link.starts_with("#")) {
        curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
        const std::string page = CurlUrlPart(url.get(), CURLUPART_URL);
        return page.empty() ? std::string() : Utf8ToGbk(page);
    }
    // libcurl percent-encodes the characters beyond ASCII of a relative
    // link; the program keeps them as the page has them (each fetch encodes
    // them its own way), so they pass through as placeholders.
    std::vector<std::string> kept;
    const std::string relative = WithPlaceholders(GbkToUtf8(link), kept);
    if (curl_url_set(url.get(), CURLUPART_URL, relative.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK)
        return {};
    curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
    const std::string resolved = CurlUrlPart(url.get(), CURLUPART_URL);
    return resolved.empty() ? std::string() : Utf8ToGbk(WithoutPlaceholders(resolved, kept));
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsAsciiLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Where the end tag "</name" (any letter case) starts at or after `from`.
size_t FindEndTag(std::string_view text, std::string_view name, size_t from)
{
    for (size_t at = text.find("</", from); at != std::string_view::npos; at = text.find("</", at + 2)) {
        if (AsciiLower(text.substr(at + 2, name.size())) == name)
            return at;
    }
    return std::string_view::npos;
}

// The value of attribute `wanted` (lower case) in the attribute text of a tag
// that starts at `at`; the tag's end is written to `end`.
std::optional<std::string> AttributeOf(std::string_view page, size_t at, std::string_view wanted, size_t &end)
{
    std::optional<std::string> found;
    size_t i = at;
    while (i < page.size()) {
        while (i < page.size() && (IsBlank(page[i]) || page[i] == '/'))
            ++i;
        if (i >= page.size() || page[i] == '>')
            break;
        const size_t nameStart = i;
        while (i < page.size() && !IsBlank(page[i]) && page[i] != '/' && page[i] != '>' && page[i] != '=')
            ++i;
        const std::string name = AsciiLower(page.substr(nameStart, i - nameStart));
        while (i < page.size() && IsBlank(page[i]))
            ++i;
        std::string value;
        if (i < page.size() && page[i] == '=') {
            ++i;
            while (i < page.size() && IsBlank(page[i]))
                ++i;
            if (i < page.size() && (page[i] == '"' || page[i] == '\'')) {
                const char quote = page[i++];
                const size_t close = std::min(page.find(quote, i), page.size());
                value = std::string(page.substr(i, close - i));
                i = close + 1;
            } else {
                const size_t valueStart = i;
                while (i < page.size() && !IsBlank(page[i]) && page[i] != '>')
                    ++i;
                value = std::string(page.substr(valueStart, i - valueStart));
            }
        }
        if (name == wanted && !found) // the first of a repeated attribute wins
            found = std::move(value);
    }
    end = std::min(i, page.size());
    return found;
}

std::string WithAmpersands(std::string text)
{
    for (size_t at = text.find("&amp;"); at != std::string::npos; at = text.find("&amp;", at + 1))
        text.replace(at, 5, "&");
    return text;
}

} // namespace

std::optional<std::string> BaseHref(std::string_view page)
{
    static constexpr std::string_view kRawText[] = {"script", "style", "textarea", "title"};
    size_t at = page.find('<');
    while (at != std::string_view::npos) {
        if (page.compare(at, 4, "<!--") == 0) {
            const size_t close = page.find("-->", at + 4);
            if (close == std::string_view::npos)
                return std::nullopt;
            at = page.find('<', close + 3);
            continue;
        }
        size_t nameEnd = at + 1;
        while (nameEnd < page.size() && IsAsciiLetterOrDigit(page[nameEnd]))
            ++nameEnd;
        const std::string name = AsciiLower(page.substr(at + 1, nameEnd - at - 1));
        const bool tagEnds = nameEnd >= page.size() || IsBlank(page[nameEnd]) || page[nameEnd] == '/' ||
                             page[nameEnd] == '>';
        if (name.empty() || !tagEnds) {
            at = page.find('<', at + 1);
            continue;
        }
        size_t end = nameEnd;
        std::optional<std::string> href = AttributeOf(page, nameEnd, name == "base" ? "href" : "", end);
        if (name == "base" && href)
            return WithAmpersands(std::move(*href));
        if (std::find(std::begin(kRawText), std::end(kRawText), name) != std::end(kRawText)) {
            // Nothing inside is markup, up to the element's own end tag.
            end = FindEndTag(page, name, end);
            if (end == std::string_view::npos)
                return std::nullopt;
        }
        at = page.find('<', end);
    }
    return std::nullopt;
}

std::string LinkBase(std::string_view pageText, std::string_view pageAddress)
{
    if (const std::optional<std::string> href = BaseHref(pageText)) {
        const ResolvedLink base = ResolveLink(*href, pageAddress);
        if (base.followable() && !base.address.empty())
            return base.address;
    }
    return std::string(pageAddress);
}

std::string ResolvedLink::ReasonZh() const
{
    switch (problem) {
    case LinkProblem::None: return {};
    case LinkProblem::Empty: return "链接为空";
    case LinkProblem::OtherScheme: return "不能下载的链接（" + scheme + ":）";
    }
    return {};
}

std::string ResolvedLink::ReasonEn() const
{
    switch (problem) {
    case LinkProblem::None: return {};
    case LinkProblem::Empty: return "empty link";
    case LinkProblem::OtherScheme: return "not followed: a " + scheme + ": link";
    }
    return {};
}

bool IsHostSegment(std::string_view segment)
{
    std::string_view host = segment;
    const size_t colon = segment.rfind(':');
    if (colon != std::string_view::npos) {
        const std::string_view port = segment.substr(colon + 1);
        if (!IsDigits(port) || port.size() > 5)
            return false;
        host = segment.substr(0, colon);
    }
    if (host.empty())
        return false;
    return AsciiLower(host) == "localhost" || IsIpv4(host) || IsDottedNameWithTld(host);
}

ResolvedLink ResolveLink(std::string_view rawLink, std::string_view pageAddress)
{
    ResolvedLink resolved;
    const std::string link = Cleaned(rawLink);
    if (link.empty()) {
        resolved.problem = LinkProblem::Empty;
        return resolved;
    }
    // A host first: "localhost:8080/x" is no scheme "localhost".
    const std::string_view firstSegment = std::string_view(link).substr(0, link.find_first_of("/?#\\"));
    if (!link.starts_with("/") && IsHostSegment(firstSegment)) {
        resolved.address = WithoutFragment("http://" + link);
        return resolved;
    }
    const std::string scheme = SchemeOf(link);
    if (scheme == "http" || scheme == "https") {
        // Already absolute: only the scheme's letter case is set right. A
        // browser also reads "http:/host/x" and "http:\\host\x" as
        // "http://host/x", so the slashes after the colon are made two.
        std::string_view rest = std::string_view(link).substr(scheme.size() + 1);
        while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\'))
            rest.remove_prefix(1);
        resolved.address = WithoutFragment(scheme + "://" + std::string(rest));
        return resolved;
    }
    if (!scheme.empty()) {
        resolved.problem = LinkProblem::OtherScheme;
        resolved.scheme = scheme;
        return resolved;
    }
    resolved.address = ResolvedAgainst(link, pageAddress);
    if (resolved.address.empty()) {
        // No page to resolve against: the old completion.
        resolved.address = WithoutFragment((link.starts_with("//") ? "http:" : "http://") + link);
    }
    return resolved;
}

std::string CompleteAddress(std::string_view link, std::string_view pageAddress)
{
    return ResolveLink(link, pageAddress).address;
}
