#include "EpubWriter.h"

#include "novel/Folders.h"
#include "text/CodePage.h"

#include <zip.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <random>

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMaxCoverBytes = 16u << 20;

// Text for XHTML: escaped, and without the characters XML 1.0 forbids
// (control characters a page may carry), so every reader can open it.
std::string XmlText(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        switch (c) {
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        case '"': out += "&quot;"; continue;
        default: break;
        }
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            continue;
        // U+FFFE and U+FFFF (EF BF BE / EF BF BF) are not XML characters either.
        if (c == 0xEF && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(utf8[i + 2]) & 0xFE) == 0xBE) {
            i += 2;
            continue;
        }
        out += static_cast<char>(c);
    }
    return out;
}

std::string Xml(std::string_view gbk)
{
    return XmlText(GbkToUtf8(gbk));
}

std::string Page(const std::string &title, const std::string &body, const char *extraNamespace = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\"" +
           std::string(extraNamespace) + " xml:lang=\"zh\" lang=\"zh\">\n<head>\n<meta charset=\"UTF-8\"/>\n<title>" +
           title + "</title>\n</head>\n<body>\n" + body + "</body>\n</html>\n";
}

// The chapter's lines as paragraphs; blank lines only separate.
std::string Paragraphs(std::string_view gbk)
{
    const std::string text = Xml(gbk);
    std::string body;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos)
            body += "<p>" + line + "</p>\n";
        start = end + 1;
    }
    return body;
}

std::string ChapterName(size_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "c%05zu.xhtml", index + 1);
    return name;
}

std::string Heading(const ExportChapter &chapter)
{
    return chapter.title.empty() ? std::to_string(chapter.number) : Xml(chapter.title);
}

struct Cover {
    std::string bytes;
    const char *mediaType = nullptr;
    const char *name = nullptr;
};

// The cover the download saved, when it is a picture every reader knows. A
// cover file that is no regular file in the folder (a link to elsewhere) or
// cannot be read is left out, and `problem` says why; a missing one or one
// that is no picture is left out quietly, as an export without cover.
std::optional<Cover> ReadCover(const fs::path &workFolder, const WorkManifest &manifest, std::string &problem)
{
    if (manifest.coverFile.empty())
        return std::nullopt;
    const std::string utf8 = GbkToUtf8(manifest.coverFile);
    FolderFile file = ReadFileInFolder(workFolder, fs::path(std::u8string(utf8.begin(), utf8.end())), kMaxCoverBytes);
    if (file.status == FolderFileStatus::Missing)
        return std::nullopt;
    if (file.status != FolderFileStatus::Ok) {
        problem = utf8 + ": " + file.reason;
        return std::nullopt;
    }
    Cover cover;
    cover.bytes = std::move(file.bytes);
    const std::string_view b = cover.bytes;
    if (b.starts_with("\xFF\xD8\xFF")) {
        cover.mediaType = "image/jpeg";
        cover.name = "cover.jpg";
    } else if (b.starts_with("\x89PNG\r\n\x1A\n")) {
        cover.mediaType = "image/png";
        cover.name = "cover.png";
    } else if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) {
        cover.mediaType = "image/gif";
        cover.name = "cover.gif";
    } else {
        return std::nullopt;
    }
    return cover;
}

// A fresh identifier for the book: an RFC 4122 version 4 UUID.
std::string NewUuid()
{
    std::random_device device;
    std::mt19937_64 random((static_cast<std::uint64_t>(device()) << 32) ^ device() ^
                           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    unsigned char bytes[16];
    for (unsigned char &b : bytes)
        b = static_cast<unsigned char>(random());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    for (int i = 0; i < 16; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        text += hex;
        if (i == 3 || i == 5 || i == 7 || i == 9)
            text += '-';
    }
    return text;
}

std::string UtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string PackageDocument(const WorkManifest &manifest, const std::vector<ExportChapter> &chapters,
                            const std::optional<Cover> &cover)
{
    std::string opf = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"id\" "
                      "xml:lang=\"zh\">\n<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                      "<dc:identifier id=\"id\">urn:uuid:" +
                      NewUuid() + "</dc:identifier>\n<dc:title>" +
                      (manifest.workName.empty() ? std::string("Untitled") : Xml(manifest.workName)) +
                      "</dc:title>\n<dc:language>zh</dc:language>\n";
    if (!manifest.sourceName.empty())
        opf += "<dc:publisher>" + Xml(manifest.sourceName) + "</dc:publisher>\n";
    if (!manifest.workData.empty())
        opf += "<dc:description>" + Xml(manifest.workData) + "</dc:description>\n";
    if (!manifest.workAddress.empty())
        opf += "<dc:source>" + Xml(manifest.workAddress) + "</dc:source>\n";
    opf += "<meta property=\"dcterms:modified\">" + UtcNow() + "</meta>\n";
    if (cover)
        opf += "<meta name=\"cover\" content=\"cover-image\"/>\n";
    opf += "</metadata>\n<manifest>\n"
           "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n";
    if (cover) {
        opf += "<item id=\"cover-image\" href=\"" + std::string(cover->name) + "\" media-type=\"" + cover->mediaType +
               "\" properties=\"cover-image\"/>\n"
               "<item id=\"cover\" href=\"cover.xhtml\" media-type=\"application/xhtml+xml\"/>\n";
    }
    for (size_t i = 0; i < chapters.size(); ++i)
        opf += "<item id=\"c" + std::to_string(i + 1) + "\" href=\"" + ChapterName(i) +
               "\" media-type=\"application/xhtml+xml\"/>\n";
    opf += "</manifest>\n<spine>\n";
    if (cover)
        opf += "<itemref idref=\"cover\" linear=\"no\"/>\n";
    for (size_t i = 0; i < chapters.size(); ++i)
        opf += "<itemref idref=\"c" + std::to_string(i + 1) + "\"/>\n";
    opf += "</spine>\n</package>\n";
    return opf;
}

std::string NavDocument(const WorkManifest &manifest, const std::vector<ExportChapter> &chapters)
{
    std::string body = "<nav epub:type=\"toc\" id=\"toc\">\n<h1>" + Xml(manifest.workName) + "</h1>\n<ol>\n";
    for (size_t i = 0; i < chapters.size(); ++i)
        body += "<li><a href=\"" + ChapterName(i) + "\">" + Heading(chapters[i]) + "</a></li>\n";
    body += "</ol>\n</nav>\n";
    return Page(Xml(manifest.workName), body, " xmlns:epub=\"http://www.idpf.org/2007/ops\"");
}

constexpr const char *kContainer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "<rootfiles>\n<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
    "</rootfiles>\n</container>\n";

// The archive being written; libzip reads each entry's bytes at close, so
// they are kept here until then.
class Archive {
public:
    explicit Archive(const fs::path &file)
    {
        int error = 0;
        m_zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    }
    ~Archive()
    {
        if (m_zip != nullptr)
            zip_discard(m_zip);
    }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    bool ok() const { return m_zip != nullptr && m_ok; }

    void Add(const std::string &name, std::string bytes, bool compress = true)
    {
        if (!ok())
            return;
        const std::string &kept = m_bytes.emplace_back(std::move(bytes));
        zip_source_t *source = zip_source_buffer(m_zip, kept.data(), kept.size(), 0);
        if (source == nullptr) {
            m_ok = false;
            return;
        }
        const zip_int64_t index = zip_file_add(m_zip, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            m_ok = false;
            return;
        }
        if (zip_set_file_compression(m_zip, static_cast<zip_uint64_t>(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                     0) != 0)
            m_ok = false;
    }

    bool Close()
    {
        if (!ok())
            return false;
        const bool closed = zip_close(m_zip) == 0;
        if (closed)
            m_zip = nullptr;
        return closed;
    }

private:
    zip_t *m_zip = nullptr;
    bool m_ok = true;
    std::deque<std::string> m_bytes;
};

} // namespace

bool WriteEpub(const fs::path &output, const fs::path &workFolder, const WorkManifest &manifest,
               const std::vector<ExportChapter> &chapters, std::string *problem, std::string *coverProblem)
{
    const fs::path partial = output.string() + ".part";
    std::error_code ec;
    bool written = false;
    {
        Archive archive(partial);
        // Readers find out what the file is from this first, uncompressed entry.
        archive.Add("mimetype", "application/epub+zip", false);
        archive.Add("META-INF/container.xml", kContainer);
        std::string refused;
        const std::optional<Cover> cover = ReadCover(workFolder, manifest, refused);
        if (coverProblem != nullptr)
            *coverProblem = refused;
        archive.Add("OEBPS/content.opf", PackageDocument(manifest, chapters, cover));
        archive.Add("OEBPS/nav.xhtml", NavDocument(manifest, chapters));
        if (cover) {
            archive.Add(std::string("OEBPS/") + cover->name, cover->bytes, false);
            archive.Add("OEBPS/cover.xhtml",
                        Page(Xml(manifest.workName), "<div><img src=\"" + std::string(cover->name) + "\" alt=\"" +
                                                         Xml(manifest.workName) + "\"/></div>\n"));
        }
        for (size_t i = 0; i < chapters.size(); ++i) {
            const std::string heading = Heading(chapters[i]);
            archive.Add("OEBPS/" + ChapterName(i),
                        Page(heading, "<h2>" + heading + "</h2>\n" + Paragraphs(chapters[i].text)));
        }
        written = archive.Close();
    }
    if (written) {
        fs::rename(partial, output, ec);
        written = !ec;
    }
    if (!written) {
        fs::remove(partial, ec);
        if (problem != nullptr)
            *problem = "cannot write " + output.string();
    }
    return written;
}
