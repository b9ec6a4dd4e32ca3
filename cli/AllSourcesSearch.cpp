#include "AllSourcesSearch.h"

#include "Cli.h"
#include "Json.h"
#include "NovelCliOptions.h"

#include "novel/MultiSourceSearch.h"
#include "platform/ProgramFolder.h"
#include "sources/SourceStoreSetup.h"
#include "text/CodePage.h"

#include <ostream>

namespace fs = std::filesystem;

namespace {

int Usage(CliIo &io, const std::string &message)
{
    return CliError(io, "search", message, ExitUsage);
}

std::string CoverOf(const SourceSearchResult &result, size_t row)
{
    return row < result.covers.size() ? GbkToUtf8(result.covers[row]) : std::string();
}

} // namespace

int RunSearchAllSources(const CliArgs &parsed, CliIo &io)
{
    if (parsed.value("source"))
        return Usage(io, "--source and --all-sources cannot be used together");
    if (parsed.positional().size() != 1)
        return Usage(io, "expected exactly one KEYWORD");
    FetchChoices unused;
    if (std::string error = ApplyChoiceFlags(parsed, unused); !error.empty())
        return Usage(io, error);
    MultiSourceSearch::Options options;
    if (const auto timeout = parsed.value("timeout")) {
        try {
            size_t used = 0;
            options.timeoutSeconds = std::stoi(*timeout, &used);
            if (used != timeout->size() || options.timeoutSeconds < 1 || options.timeoutSeconds > 600)
                throw std::invalid_argument("range");
        } catch (const std::exception &) {
            return Usage(io, "--timeout takes seconds from 1 to 600");
        }
    }
    const fs::path folder = parsed.value("folder") ? fs::path(*parsed.value("folder")) : ResolveProgramFolder();
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return Usage(io, "no such folder: " + folder.string());

    OpenedStore opened = OpenSourceStore(folder);
    StoreResult listed;
    opened.store->ListAll(&listed);
    if (!listed) {
        io.err << "quillora-cli search: " << StoreStatusText(listed.status) << '\n';
        return ExitFailure;
    }
    std::vector<SearchSource> sources = SearchSourcesFromStore(*opened.store);
    for (SearchSource &source : sources)
        ApplyChoiceFlags(parsed, source.choices);

    const bool json = parsed.has("json");
    Json found = Json::array();
    Json failures = Json::array();
    size_t rowCount = 0;
    MultiSourceSearch::Run(sources, Utf8ToGbk(parsed.positional().front()), options,
                           [&](const SourceSearchResult &result) {
                               const std::string source = GbkToUtf8(result.source.source.name);
                               if (result.status != SourceSearchStatus::Rows) {
                                   failures.push_back({{"source", source}, {"reason", result.reasonEn}});
                                   io.err << "quillora-cli search: " << source << ": " << result.reasonEn << '\n';
                                   return;
                               }
                               for (size_t i = 0; i < result.rows.size(); ++i) {
                                   ++rowCount;
                                   const std::string name = GbkToUtf8(result.rows[i].name);
                                   const std::string address = GbkToUtf8(result.rows[i].address);
                                   if (json)
                                       found.push_back({{"source", source},
                                                        {"name", name},
                                                        {"address", address},
                                                        {"cover", CoverOf(result, i)}});
                                   else
                                       io.out << source << '\t' << name << '\t' << address << '\t'
                                              << CoverOf(result, i) << '\n'
                                              << std::flush;
                               }
                           });
    if (json)
        PrintJson(io.out, {{"rows", std::move(found)}, {"failures", std::move(failures)}});
    return rowCount > 0 ? ExitOk : ExitFailure;
}
