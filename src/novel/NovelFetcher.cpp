#include "NovelFetcher.h"

#include "fetch/RequestEngine.h"
#include "fetch/PictureClient.h"

std::string NovelFetcher::FetchPage(const std::string &address, FetchMode mode, Transcoding transcoding, FetchReport *report)
{
    (void)report; // filled by the engines once they report
    return PageFetcher(mode).Fetch(address, transcoding);
}

ByteBuffer NovelFetcher::FetchPicture(const std::string &address, FetchReport *report)
{
    (void)report; // filled by the engines once they report
    return PictureClient::Fetch(address);
}

std::string NovelFetcher::FetchChapterPage(const std::string &address, FetchReport *report)
{
    (void)report; // filled by the engines once they report
    return RequestEngine(m_hooks).Fetch(address);
}
