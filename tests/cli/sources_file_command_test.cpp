#include "CliRun.h"

#include "sources/SourceStore.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace fs = std::filesystem;

namespace {

CliRun In(const TempFolder &folder, std::vector<std::string> args)
{
    args.insert(args.begin(), "sources");
    args.push_back("--folder");
    args.push_back(folder.path().string());
    return RunCliInMemory(args);
}

std::vector<SourceRecord> Rows(const TempFolder &folder)
{
    SourceStore store;
    return store.Open(folder.path() / SourceStore::kFileName) ? store.ListAll() : std::vector<SourceRecord>{};
}

TEST(SourcesFileCommandTest, ExportedSourcesImportIntoAnotherFolder)
{
    TempFolder from;
    ASSERT_EQ(In(from, {"add", "--name", "O'站", "--search-address", "http://h/s?q=", "--search-list",
                        "href='(.*?)'>(.*?)<", "--toc", "t='(.*?)'", "--chapter-link", "c='(.*?)'>(.*?)<",
                        "--chapter-content", "([\\s\\S]*?)"})
                  .code,
              ExitOk);
    const fs::path file = from.path() / "shared.json";
    const CliRun exported = In(from, {"export", "--output", file.string()});
    ASSERT_EQ(exported.code, ExitOk) << exported.err;
    EXPECT_EQ(exported.out, "exported 2 sources to " + file.string() + "\n");

    // Standard output carries the same file.
    const CliRun printed = In(from, {"export", "2"});
    ASSERT_EQ(printed.code, ExitOk) << printed.err;
    const nlohmann::json json = nlohmann::json::parse(printed.out);
    ASSERT_EQ(json["sources"].size(), 1u);
    EXPECT_EQ(json["sources"][0]["searchList"], "href='(.*?)'>(.*?)<");

    TempFolder to; // its first start holds the example, which the file also holds
    const CliRun imported = In(to, {"import", file.string()});
    ASSERT_EQ(imported.code, ExitOk) << imported.err;
    EXPECT_EQ(imported.out, "renamed: 演示书站 -> 演示书站 (2)\nimported 2 sources from " + file.string() + "\n");
    const std::vector<SourceRecord> a = Rows(from);
    const std::vector<SourceRecord> b = Rows(to);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[2].source, a[1].source);

    const CliRun skipped = In(to, {"import", file.string(), "--on-duplicate", "skip"});
    ASSERT_EQ(skipped.code, ExitOk) << skipped.err;
    EXPECT_EQ(skipped.out, "skipped: 演示书站\nskipped: O'站\nimported 0 sources from " + file.string() + "\n");
    EXPECT_EQ(Rows(to).size(), 3u);
}

TEST(SourcesFileCommandTest, FailuresAndWrongArguments)
{
    TempFolder folder;
    const fs::path broken = folder.path() / "broken.json";
    std::ofstream(broken) << "{\"format\": \"quillora-sources\", \"version\": 1, \"sources\": [";
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err; // its start
    } const cases[] = {
        {{"import", broken.string()}, ExitFailure, "quillora-cli sources: import failed: not a JSON file: "},
        {{"import", (folder.path() / "none.json").string()}, ExitFailure,
         "quillora-cli sources: import failed: cannot read "},
        {{"import"}, ExitUsage, "quillora-cli sources: import takes one FILE\n"},
        {{"import", "f", "--on-duplicate", "keep"}, ExitUsage,
         "quillora-cli sources: --on-duplicate must be skip or rename\n"},
        {{"export", "9"}, ExitFailure, "quillora-cli sources: export failed: no source has the ID 9\n"},
        {{"export", "--output", (folder.path() / "no" / "x.json").string()}, ExitFailure,
         "quillora-cli sources: cannot write "},
        {{"export", "--bogus"}, ExitUsage, "quillora-cli sources: unknown option --bogus\n"},
    };
    for (const Case &c : cases) {
        const CliRun run = In(folder, c.args);
        EXPECT_EQ(run.code, c.code) << c.args[0];
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    }
    EXPECT_EQ(Rows(folder).size(), 1u);
}

} // namespace
