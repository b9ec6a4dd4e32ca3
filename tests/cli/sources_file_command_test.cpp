#include "CliRun.h"

#include "sources/SourceStore.h"
#include "support/LocalServer.h"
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

    TempFolder to; // its first start holds the example, which the file also holds as it is
    const CliRun imported = In(to, {"import", file.string()});
    ASSERT_EQ(imported.code, ExitOk) << imported.err;
    EXPECT_EQ(imported.out,
              "already stored as it is, left out: 演示书站\nimported 1 sources from " + file.string() + "\n");
    const std::vector<SourceRecord> a = Rows(from);
    const std::vector<SourceRecord> b = Rows(to);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1].source, a[1].source);

    // A source of a name already stored, with other texts: renamed, skipped
    // or put in its place, as asked.
    ASSERT_EQ(In(to, {"modify", b[1].id, "--toc", "toc='(.*?)'"}).code, ExitOk);
    const struct {
        const char *policy;
        std::string out;
        size_t rows;
    } cases[] = {
        {"skip", "skipped: O'站\n", 2},
        {"rename", "renamed: O'站 -> O'站 (2)\n", 3},
        {"replace", "replaced: O'站\n", 3},
    };
    for (const auto &c : cases) {
        const CliRun run = In(to, {"import", file.string(), "--on-duplicate", c.policy});
        ASSERT_EQ(run.code, ExitOk) << run.err;
        EXPECT_EQ(run.out, "already stored as it is, left out: 演示书站\n" + c.out + "imported " +
                               (c.out.starts_with("skipped") ? "0" : "1") + " sources from " + file.string() + "\n")
            << c.policy;
        EXPECT_EQ(Rows(to).size(), c.rows) << c.policy;
    }
    // Replaced in place: same ID, the file's texts.
    EXPECT_EQ(Rows(to)[1].id, b[1].id);
    EXPECT_EQ(Rows(to)[1].source, a[1].source);
}

TEST(SourcesFileCommandTest, ImportFromStandardInputAndTheWeb)
{
    TempFolder from;
    ASSERT_EQ(In(from, {"add", "--name", "网上书站", "--search-address", "http://h/s?q=", "--search-list",
                        "href='(.*?)'>(.*?)<", "--toc", "t='(.*?)'", "--chapter-link", "c='(.*?)'>(.*?)<",
                        "--chapter-content", "([\\s\\S]*?)"})
                  .code,
              ExitOk);
    const std::string text = In(from, {"export", "2"}).out;
    LocalServer server;
    server.Serve("/sources.json", text, "application/json");
    ASSERT_TRUE(server.Start());

    TempFolder stdinFolder;
    const CliRun piped =
        RunCliInMemory({"sources", "import", "-", "--folder", stdinFolder.path().string()}, text);
    ASSERT_EQ(piped.code, ExitOk) << piped.err;
    EXPECT_EQ(piped.out, "imported 1 sources from standard input\n");
    EXPECT_EQ(Rows(stdinFolder).back().source.name, Rows(from).back().source.name);

    TempFolder webFolder;
    const CliRun fetched = In(webFolder, {"import", server.Url("/sources.json")});
    ASSERT_EQ(fetched.code, ExitOk) << fetched.err;
    EXPECT_EQ(fetched.out, "imported 1 sources from " + server.Url("/sources.json") + "\n");
    EXPECT_EQ(Rows(webFolder).size(), 2u);

    const CliRun missing = In(webFolder, {"import", server.Url("/none.json")});
    EXPECT_EQ(missing.code, ExitFailure);
    EXPECT_EQ(missing.err.rfind("quillora-cli sources: import failed: cannot fetch " + server.Url("/none.json") +
                                    ": the server answered 404",
                                0),
              0u)
        << missing.err;
    EXPECT_EQ(Rows(webFolder).size(), 2u);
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
        {{"import"}, ExitUsage, "quillora-cli sources: import takes one FILE, - or an http(s) address\n"},
        {{"import", "f", "--on-duplicate", "keep"}, ExitUsage,
         "quillora-cli sources: --on-duplicate must be skip, rename or replace\n"},
        {{"import", "http://"}, ExitUsage, "quillora-cli sources: 'http://' is not an http:// or https:// address"},
        {{"export", "9"}, ExitNotFound, "quillora-cli sources: export failed: no source has the ID 9\n"},
        {{"export", "--output", (folder.path() / "no" / "x.json").string()}, ExitFailure,
         "quillora-cli sources: cannot write "},
        {{"export", "--bogus"}, ExitUsage, "quillora-cli sources: unknown option --bogus (usage: "},
    };
    for (const Case &c : cases) {
        const CliRun run = In(folder, c.args);
        EXPECT_EQ(run.code, c.code) << c.args[0];
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    }
    EXPECT_EQ(Rows(folder).size(), 1u);
}

} // namespace
