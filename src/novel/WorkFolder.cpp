#include "WorkFolder.h"

#include "novel/Folders.h"
#include "novel/SafeNames.h"
#include "novel/WorkDetails.h"
#include "novel/WorkManifest.h"
#include "text/CodePage.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// More works of one name than anyone keeps; past it a claim gives up
// instead of searching for ever.
constexpr int kMaxNumberedFolders = 10000;

fs::path FromGbk(std::string_view gbk)
{
    const std::string utf8 = GbkToUtf8(gbk);
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string FolderEntryName(const std::string &gbkBase, int n)
{
    return n == 1 ? gbkBase : gbkBase + " (" + std::to_string(n) + ")";
}

// The text of the page's <title>, cleaned; the part before " - ", "_" or
// "|" when the site appends its own name there.
std::string PageTitle(std::string_view page)
{
    std::string lower(page.substr(0, std::min<std::size_t>(page.size(), 1u << 20)));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    const std::size_t open = lower.find("<title");
    const std::size_t start = open == std::string::npos ? open : lower.find('>', open);
    const std::size_t end = start == std::string::npos ? start : lower.find("</title", start);
    if (end == std::string::npos)
        return {};
    const std::string title = CleanTitle(page.substr(start + 1, end - start - 1));
    for (const char *separator : {" - ", "_", "|"}) {
        const std::size_t at = title.find(separator);
        // ASCII separators cannot be a double-byte character's trail byte
        // here: "_" and "|" can, so the cut is checked to leave a usable name.
        if (at != std::string::npos && at > 0) {
            const std::string head = title.substr(0, at);
            if (IsUsableFolderName(head) && Utf8ToGbk(GbkToUtf8(head)) == head)
                return head;
        }
    }
    return title;
}

std::string FirstLine(std::string_view text)
{
    const std::size_t end = text.find_first_of("\r\n");
    return std::string(text.substr(0, end));
}

// "http://host:port/book/12/" -> "host_port_book_12".
std::string NameFromAddress(std::string_view address)
{
    if (const std::size_t scheme = address.find("://"); scheme != std::string_view::npos)
        address.remove_prefix(scheme + 3);
    std::string name;
    for (const char c : address) {
        const bool keep = static_cast<unsigned char>(c) >= 0x80 || std::isalnum(static_cast<unsigned char>(c)) ||
                          c == '.' || c == '-';
        if (keep)
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name;
}

bool IsFolder(const fs::path &path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

bool Exists(const fs::path &path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

enum class Owner { Free, This, Other };

Owner OwnerOf(const fs::path &folder, std::string_view workAddress)
{
    if (!Exists(folder))
        return Owner::Free;
    if (!IsFolder(folder))
        return Owner::Other; // a file or a link by that name is not ours to use
    if (!HasWorkManifestFile(folder))
        return Owner::Free;
    const std::optional<WorkManifest> manifest = LoadWorkManifest(folder);
    return manifest && manifest->workAddress == workAddress ? Owner::This : Owner::Other;
}

// The highest N of the folders "NAME (N)" in the source folder, so a
// search does not stop at a gap someone made by deleting one.
int HighestNumber(const fs::path &sourceFolder, const std::string &baseUtf8)
{
    int highest = 1;
    std::error_code error;
    const std::string prefix = baseUtf8 + " (";
    for (fs::directory_iterator it(sourceFolder, error), end; !error && it != end; it.increment(error)) {
        const std::u8string entry = it->path().filename().u8string();
        const std::string name(entry.begin(), entry.end());
        if (name.size() <= prefix.size() + 1 || name.compare(0, prefix.size(), prefix) != 0 || name.back() != ')')
            continue;
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 1);
        if (digits.empty() || digits.size() > 5 || digits[0] == '0' ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        highest = std::max(highest, std::stoi(digits));
    }
    return std::min(highest, kMaxNumberedFolders);
}

// The folder of the work, else the first free one; empty when every name
// up to the limit is taken. `skip` holds folders found taken meanwhile.
fs::path Search(const fs::path &sourceFolder, const std::string &baseGbk, std::string_view workAddress,
                const std::set<fs::path> &skip = {})
{
    const int highest = HighestNumber(sourceFolder, GbkToUtf8(baseGbk));
    fs::path free;
    for (int n = 1; n <= kMaxNumberedFolders; ++n) {
        const fs::path folder = sourceFolder / FromGbk(FolderEntryName(baseGbk, n));
        if (skip.count(folder))
            continue;
        const Owner owner = OwnerOf(folder, workAddress);
        if (owner == Owner::This)
            return folder;
        if (owner == Owner::Free && free.empty())
            free = folder;
        if (!free.empty() && n >= highest)
            break;
    }
    return free;
}

} // namespace

bool IsUsableFolderName(std::string_view name)
{
    return !CleanFolderName(name).empty();
}

std::string UsableWorkName(std::string_view name, std::string_view workPageText, std::string_view workData,
                           std::string_view workAddress)
{
    if (IsUsableFolderName(name))
        return std::string(name);
    for (const std::string &candidate : {PageTitle(workPageText), FirstLine(workData), NameFromAddress(workAddress)}) {
        if (IsUsableFolderName(candidate))
            return candidate;
    }
    // An address without a letter or digit: still a name no other work
    // shares by accident.
    return Utf8ToGbk("作品");
}

fs::path FindWorkFolder(const fs::path &programFolder, std::string_view sourceNameGbk, std::string_view workNameGbk,
                        std::string_view workAddressGbk)
{
    const std::string base = SafeFolderName(UsableWorkName(workNameGbk, {}, {}, workAddressGbk));
    const fs::path sourceFolder = SourceFolderPath(programFolder, sourceNameGbk);
    const fs::path found = Search(sourceFolder, base, workAddressGbk);
    return found.empty() ? sourceFolder / FromGbk(base) : found;
}

std::map<std::string, std::string> SavedChapterFiles(const fs::path &programFolder, std::string_view sourceNameGbk,
                                                     std::string_view workNameGbk, std::string_view workAddressGbk)
{
    const fs::path folder = FindWorkFolder(programFolder, sourceNameGbk, workNameGbk, workAddressGbk);
    const std::optional<WorkManifest> manifest = LoadWorkManifest(folder);
    if (!manifest || manifest->workAddress != workAddressGbk)
        return {};
    return SavedFilesOf(folder, *manifest);
}

WorkFolderClaim ClaimWorkFolder(const fs::path &programFolder, const WorkManifest &identity)
{
    WorkFolderClaim claim;
    const std::string base = SafeFolderName(UsableWorkName(identity.workName, {}, {}, identity.workAddress));
    const fs::path sourceFolder = SourceFolderPath(programFolder, identity.sourceName);
    std::set<fs::path> taken;
    for (;;) {
        const fs::path folder = Search(sourceFolder, base, identity.workAddress, taken);
        if (folder.empty()) {
            claim.folder = sourceFolder / FromGbk(base);
            claim.error = "every folder name of this work is taken by other works";
            return claim;
        }
        claim.folder = folder;
        std::error_code error;
        fs::create_directories(folder, error);
        if (!IsFolder(folder)) {
            claim.error = error ? error.message() : std::string("the folder could not be made");
            return claim;
        }
        // Another download may have taken the folder since the search: the
        // manifest is looked at again under the lock.
        bool ours = false;
        std::string why;
        const bool written = UpdateWorkManifest(
            folder,
            [&](std::optional<WorkManifest> &manifest, const std::string &) {
                if (manifest || HasWorkManifestFile(folder)) {
                    ours = manifest && manifest->workAddress == identity.workAddress;
                    return false;
                }
                manifest = identity;
                manifest->chapters.clear();
                ours = true;
                return true;
            },
            &why);
        if (!written) {
            claim.error = why;
            return claim;
        }
        if (ours)
            return claim;
        taken.insert(folder);
    }
}
