#pragma once

#include "novel/DownloadEngine.h"
#include "novel/WorkDetails.h"
#include "shelf/ShelfScan.h"
#include "shelf/ShelfStore.h"
#include "sources/QuoteToken.h"
#include "sources/SourceStore.h"
#include "support/FixtureSite.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A program folder with the fixture site's source in its store and works of
// the site downloaded and put on the shelf, as a user who follows them has it.
class ShelfFixture {
public:
    ShelfFixture()
    {
        SourceStore store;
        EXPECT_TRUE(store.Create(program.path() / SourceStore::kFileName));
        std::vector<std::string> ids;
        EXPECT_TRUE(store.InsertWithChoices({{{"", EscapeExpressions(site.Source(true)), "d"},
                                              SourceChoices{KeywordForm::Utf8, FetchMode::Browser,
                                                            TranscodingChoice::Gbk}}},
                                            &ids));
        sourceId = ids.empty() ? std::string() : ids.front();
        EXPECT_TRUE(sources.Open(program.path() / SourceStore::kFileName, SourceStore::Mode::ReadOnly));
        EXPECT_TRUE(shelf.Open(program.path()));
    }

    // Downloads `chapters` of the work (all when empty) and puts it on the shelf.
    ShelfEntry Follow(int work, std::vector<int> chapters = {})
    {
        // The work as its contents page lists it now.
        DownloadWork job;
        job.source = site.Source(true);
        job.name = Utf8ToGbk(FixtureSite::WorkName(work));
        job.address = site.SiteUrl(true) + "/book/" + std::to_string(work) + "/";
        const FixtureWorkChange change = site.WorkChange(work);
        for (int n = 1; n <= FixtureSite::ChapterCount(work) + change.grown; ++n)
            job.chapters.push_back({n, CleanTitle(Utf8ToGbk(FixtureSite::ChapterTitle(work, n))),
                                    job.address + (change.renumbered ? "r" : "") + std::to_string(n) + ".html"});
        if (chapters.empty()) {
            for (const DownloadChapter &chapter : job.chapters)
                chapters.push_back(chapter.number);
        }
        const DownloadSummary summary = DownloadEngine().Run(program.path(), job, chapters);
        const ShelfAddOutcome added = AddWorkFolder(shelf, &sources, summary.folder);
        EXPECT_TRUE(added.ok()) << added.error;
        return added.entry;
    }

    TempFolder program;
    FixtureSite site;
    SourceStore sources;
    ShelfStore shelf;
    std::string sourceId;
};
