#pragma once

#include "novel/NovelFetcher.h"

#include <string>

// The real fetcher, keeping what became of the last page and the last
// chapter-road fetch, so a command can tell "the fetch failed" from "the
// expression matched nothing" after running a workflow step. A fetch that
// gave no text is always marked as failed, with the engine's reason when it
// gave one and "empty page" otherwise.
class ReportingFetcher : public NovelFetcher {
public:
    std::string FetchPage(const std::string &address, FetchMode mode, Transcoding transcoding,
                          FetchReport *report = nullptr) override;
    std::string FetchChapterPage(const std::string &address, FetchReport *report = nullptr) override;
    std::string PostPage(const std::string &address, const std::string &body, const std::string &contentType,
                         FetchMode mode, Transcoding transcoding, FetchReport *report = nullptr) override;

    const FetchReport &lastPage() const { return m_lastPage; }
    const FetchReport &lastChapterPage() const { return m_lastChapterPage; }

private:
    FetchReport m_lastPage;
    FetchReport m_lastChapterPage;
};

// "cannot fetch ADDRESS: REASON", one English line.
std::string FetchFailureLine(const FetchReport &report);
