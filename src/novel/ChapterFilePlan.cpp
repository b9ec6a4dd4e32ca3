#include "ChapterFilePlan.h"

#include "novel/KnownChapters.h"
#include "novel/SafeNames.h"
#include "novel/WorkManifest.h"
#include "text/CodePage.h"

#include <algorithm>
#include <filesystem>
#include <unordered_set>

namespace {

std::string DigitsOf(int number, int width)
{
    std::string digits = std::to_string(number);
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return digits;
}

// The width of the numbers in front of numbered names: two digits at least,
// as many as the highest chapter number needs.
int NumberWidth(const std::vector<DownloadChapter> &chapters)
{
    int maxNumber = 0;
    for (const DownloadChapter &chapter : chapters)
        maxNumber = std::max(maxNumber, chapter.number);
    return std::max<int>(2, static_cast<int>(std::to_string(maxNumber).size()));
}

std::string StemOf(const DownloadChapter &chapter, bool numbered, int width)
{
    std::string stem = GbkToUtf8(CleanChapterTitle(chapter.title));
    if (stem.empty())
        stem = "第" + std::to_string(chapter.number) + "章";
    if (numbered)
        stem = DigitsOf(chapter.number, width) + "-" + stem;
    return stem;
}

// The first of "STEM.txt", "STEM (2).txt", ... that `free` accepts.
template <typename Free>
std::string FirstFreeName(const std::string &stem, const Free &free)
{
    std::string name = stem + ".txt";
    for (int n = 2; !free(name); ++n)
        name = stem + " (" + std::to_string(n) + ").txt";
    return name;
}

// A name a manifest may hand a chapter: one plain file name in the folder.
bool PlainFileName(const std::string &utf8)
{
    if (utf8.empty() || utf8 == "." || utf8 == ".." || utf8.find('\0') != std::string::npos)
        return false;
    const std::filesystem::path name(std::u8string(utf8.begin(), utf8.end()));
    return name == name.filename();
}

} // namespace

std::vector<std::string> ChapterFileNames(const std::vector<DownloadChapter> &chapters, bool numbered)
{
    std::vector<std::string> names;
    names.reserve(chapters.size());
    std::unordered_set<std::string> taken;
    const int width = NumberWidth(chapters);
    for (const DownloadChapter &chapter : chapters) {
        std::string name = FirstFreeName(StemOf(chapter, numbered, width),
                                         [&](const std::string &n) { return !taken.count(n); });
        taken.insert(name);
        names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::string> PlanChapterFileNames(const std::vector<DownloadChapter> &chapters, bool numbered,
                                              const WorkManifest *known)
{
    std::vector<std::string> names = ChapterFileNames(chapters, numbered);
    if (!known)
        return names;

    // Every file the manifest names is its chapter's, listed now or not.
    std::unordered_set<std::string> owned;
    for (const ManifestChapter &chapter : known->chapters) {
        if (!chapter.fileName.empty())
            owned.insert(GbkToUtf8(chapter.fileName));
    }
    const std::vector<const ManifestChapter *> matches = KnownChaptersOf(*known, chapters);
    std::unordered_set<std::string> used;
    std::vector<bool> kept(chapters.size(), false);
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        if (!matches[i] || matches[i]->fileName.empty())
            continue;
        std::string name = GbkToUtf8(matches[i]->fileName);
        // Two rows of one chapter (a table listing an address twice) share
        // no file: the second is planned like a new chapter.
        if (PlainFileName(name) && used.insert(name).second) {
            names[i] = std::move(name);
            kept[i] = true;
        }
    }
    const int width = NumberWidth(chapters);
    const auto free = [&](const std::string &name) { return !owned.count(name) && !used.count(name); };
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        if (kept[i])
            continue;
        if (!free(names[i]))
            names[i] = FirstFreeName(StemOf(chapters[i], numbered, width), free);
        used.insert(names[i]);
    }
    return names;
}
