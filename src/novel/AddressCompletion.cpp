#include "AddressCompletion.h"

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
    // The links of one page mostly end alike ("1.html", "2.html"): the last
    // answer is kept for the next question.
    thread_local std::string lastTld;
    thread_local bool lastAnswer = false;
    if (tld == lastTld && !tld.empty())
        return lastAnswer;
    const psl_ctx_t *suffixes = PublicSuffixes();
    // Without the implicit "*" rule, only a top-level domain the list knows counts.
    lastAnswer = suffixes != nullptr &&
                 psl_is_public_suffix2(suffixes, tld.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
    lastTld = tld;
    return lastAnswer;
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

// Browsers drop blanks at the ends of a link and tabs and line breaks inside
// it. The cleaned link is a view of `link`, or of `storage` when something
// inside was dropped.
std::string_view Cleaned(std::string_view link, std::string &storage)
{
    for (size_t i = 0; i < link.size(); ++i) {
        if (link[i] == '\t' || link[i] == '\n' || link[i] == '\r') {
            storage.reserve(link.size());
            for (char c : link) {
                if (c != '\t' && c != '\n' && c != '\r')
                    storage += c;
            }
            link = storage;
            break;
        }
    }
    while (!link.empty() && link.front() == ' ')
        link.remove_prefix(1);
    while (!link.empty() && link.back() == ' ')
        link.remove_suffix(1);
    return link;
}

// Where the first of "/?#\\" is, else the size.
size_t FirstSegmentEnd(std::string_view link)
{
    for (size_t i = 0; i < link.size(); ++i) {
        const char c = link[i];
        if (c == '/' || c == '?' || c == '#' || c == '\\')
            return i;
    }
    return link.size();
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

bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The link resolved against the page; empty when the two cannot be joined.
std::string ResolvedAgainst(std::string_view link, const LinkJoin &page)
{
    // A fragment alone names the page itself; libcurl would resolve it
    // like a path and land on the page's folder.
    if (link.starts_with("#"))
        return page.pageAddress().empty() ? std::string() : Utf8ToGbk(page.pageAddress());
    // Most links are ASCII, the same in the code page and in UTF-8.
    if (IsAscii(link)) {
        std::optional<std::string> joined = page.Join(link);
        if (!joined)
            return {};
        return IsAscii(*joined) ? std::move(*joined) : Utf8ToGbk(*joined);
    }
    // libcurl percent-encodes the characters beyond ASCII of a relative
    // link; the program keeps them as the page has them (each fetch encodes
    // them its own way), so they pass through as placeholders.
    std::vector<std::string> kept;
    const std::optional<std::string> joined = page.Join(WithPlaceholders(GbkToUtf8(link), kept));
    return joined ? Utf8ToGbk(WithoutPlaceholders(*joined, kept)) : std::string();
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

ResolvedLink ResolveLink(std::string_view link, std::string_view pageAddress)
{
    return LinkResolver(pageAddress).Resolve(link);
}

LinkResolver::LinkResolver(std::string_view pageAddress)
{
    const std::string page = GbkToUtf8(pageAddress);
    const std::string scheme = SchemeOf(page);
    if (scheme != "http" && scheme != "https")
        return;
    m_page.emplace(page);
    if (!m_page->valid())
        m_page.reset();
}

ResolvedLink LinkResolver::Resolve(std::string_view rawLink) const
{
    ResolvedLink resolved;
    std::string storage;
    const std::string_view link = Cleaned(rawLink, storage);
    if (link.empty()) {
        resolved.problem = LinkProblem::Empty;
        return resolved;
    }
    // A host first: "localhost:8080/x" is no scheme "localhost".
    if (!link.starts_with("/") && IsHostSegment(link.substr(0, FirstSegmentEnd(link)))) {
        resolved.address = WithoutFragment("http://" + std::string(link));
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
    if (m_page)
        resolved.address = ResolvedAgainst(link, *m_page);
    if (resolved.address.empty()) {
        // No page to resolve against: the old completion.
        resolved.address = WithoutFragment((link.starts_with("//") ? "http:" : "http://") + std::string(link));
    }
    return resolved;
}

std::string CompleteAddress(std::string_view link, std::string_view pageAddress)
{
    return ResolveLink(link, pageAddress).address;
}
