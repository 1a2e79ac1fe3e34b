// What a transfer really sends, and what it takes from a real server.
#include <curl/curl.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "LiveTransfer.h"
#include "base/Log.h"
#include "base/SettingKeys.h"

namespace tarvo {

namespace {

class LiveCurlSegmentTest : public test::LiveTransfer {
protected:
    static Cookie cookie(const std::string& name, const std::string& domain) {
        return {.name = name, .value = "1", .domain = domain};
    }

    /// Runs one transfer to its end.
    std::shared_ptr<CurlDownloader> run(const std::string& url, std::int64_t from = 0, std::int64_t to = 0) {
        return run(segment(url, from, to));
    }

    std::shared_ptr<CurlDownloader> run(const std::shared_ptr<CurlDownloader>& child) {
        CurlMulti({child}, m_environment.connectionPools).downloadAndBlock();
        return child;
    }

    /// The address of the same server under another name.
    std::string elsewhere(std::string url) const {
        return url.replace(url.find("127.0.0.1"), 9, "localhost");
    }
};

} // namespace

TEST_F(LiveCurlSegmentTest, SendsWhoItIs) {
    run(m_server.url(10));
    for (const char* header : {"cookie", "user-agent", "referer", "authorization"})
        EXPECT_EQ(m_server.requests().back().headers.count(header), 0u) << header;
    EXPECT_EQ(lastSent("accept-encoding"), "identity");

    m_defaults.set(SettingKey::kCustomUserAgent, "MyAgent/1.0");
    m_referer = Url::parse("http://bob:secret@page.example/a?b");
    m_cookies.add(cookie("a", "127.0.0.1"), m_clock.wallNow());
    m_cookies.add(cookie("b", "127.0.0.1"), m_clock.wallNow());
    m_cookies.add(cookie("c", "localhost"), m_clock.wallNow());
    run(m_server.url(10));
    EXPECT_EQ(lastSent("user-agent"), "MyAgent/1.0");
    EXPECT_EQ(lastSent("referer"), "http://page.example/a?b");
    EXPECT_EQ(lastSent("cookie"), "a=1;b=1;");

    m_defaults.set(SettingKey::kProxyUrl, m_server.proxyUrl().c_str());
    run("http://far.example/file/10/f");
    EXPECT_EQ(m_server.requests().back().target, "http://far.example/file/10/f");
    EXPECT_EQ(lastSent("cookie"), "");
    EXPECT_EQ(m_receiver->content, test::sample(0, 10));
}

TEST_F(LiveCurlSegmentTest, ARedirectTakesNoSecretsElsewhere) {
    m_cookies.add(cookie("a", "127.0.0.1"), m_clock.wallNow());
    run(m_server.url(10, "redirect=1"));
    EXPECT_EQ(lastSent("cookie"), "a=1;") << "on the same server they are still due";
    EXPECT_EQ(lastSent("referer"), m_server.url(10, "redirect=1"));
    const std::string target = elsewhere(m_server.url(10, "auth=basic"));
    m_token = std::make_shared<TRAuthToken>("", "bob", "secret");
    const auto redirected = run(m_server.url(10, "to=" + test::knobValue(target)));
    EXPECT_EQ(redirected->segment().effectiveUrl(), Url::parse(target));
    EXPECT_EQ(redirected->segment().httpCode(), 401);
    EXPECT_EQ(lastSent("host").substr(0, 9), "localhost");
    EXPECT_EQ(lastSent("cookie"), "");
    EXPECT_EQ(lastSent("authorization"), "");
    EXPECT_EQ(lastSent("referer"), m_server.proxyUrl() + "/") << "where it comes from, and no more";
    m_cookies.add(cookie("b", "localhost"), m_clock.wallNow());
    m_referer = Url::parse("http://page.example/a?b");
    run(m_server.url(10, "to=" + test::knobValue(elsewhere(m_server.url(10)))));
    EXPECT_EQ(lastSent("cookie"), "b=1;") << "each host gets its own";
    EXPECT_EQ(lastSent("referer"), "http://page.example/a?b") << "as the user has it";
}

TEST_F(LiveCurlSegmentTest, ChallengesAreAnsweredAndNotTakenForTheFile) {
    m_token = std::make_shared<TRAuthToken>("", "bob", "secret");
    const std::string mixed = m_server.url(1000, "auth=basic").insert(7, "eve:wrong@");
    EXPECT_EQ(run(mixed)->segment().httpCode(), 200) << "the token wins over the address";
    m_receiver->content.clear();
    const auto allowed = run(m_server.url(1000, "auth=digest"), 0, 1000);
    EXPECT_EQ(allowed->header("content-length"), "1000");
    EXPECT_EQ(m_receiver->content, test::sample(0, 1000));
    m_token = std::make_shared<TRAuthToken>("", "eve", "secret");
    EXPECT_EQ(run(m_server.url(1000, "auth=digest"), 0, 1000)->header("content-length"), std::nullopt);
}

TEST_F(LiveCurlSegmentTest, TheLogHearsOfNoSecret) {
    const auto log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000);
    log->set_level(Log::threshold(LogLevel::verbose));
    Log::attach(log);
    std::string target = m_server.url(10, "", "target");
    m_server.change("/file/10/target", "disposition=" + test::knobValue("inline\r\nSet-Cookie: a=s3cret"));
    m_server.change("/file/10/sample.bin", "to=" + test::knobValue(target.insert(7, "bob:s3cret@")));
    const auto traced = run(downloader({.url = *Url::parse(m_server.url(10)), .debugModeEnabled = true}));
    Log::detach(log);
    std::string lines;
    for (const std::string& line : log->last_formatted())
        lines += line;
    EXPECT_EQ(traced->header("set-cookie"), "a=s3cret");
    EXPECT_NE(lines.find("bob:"), std::string::npos);
    EXPECT_EQ(lines.find("s3cret"), std::string::npos) << lines;
}

TEST_F(LiveCurlSegmentTest, OnlyTheFourSchemesAreEverFetched) {
    const std::string gopher = "gopher" + m_server.url(10).substr(4);
    for (const std::string& target : {gopher, "file://" + m_folder.write("secret", "secret")}) {
        for (const std::string& address : {target, m_server.url(10, "to=" + test::knobValue(target))})
            EXPECT_EQ(run(address)->segment().errorCode(), CURLE_UNSUPPORTED_PROTOCOL) << address;
    }
    EXPECT_EQ(m_server.requests().size(), 2u);
    EXPECT_EQ(m_receiver->content, "");
}

} // namespace tarvo
