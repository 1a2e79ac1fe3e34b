// What servers, disks and users do to a download: never a wrong byte, never lost work, never a hang.
#include "base/SettingKeys.h"
#include "storage/ProgressFile.h"
#include "support/JobTest.h"
#include "support/Text.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tarvo::test {

namespace {

using namespace std::chrono_literals;

/// How many requests for memory libcurl still has until the one that is refused; 0: none is.
std::atomic<int> untilRefusal{0};

bool isRefused() {
    return untilRefusal > 0 && --untilRefusal == 0;
}

/// Before libcurl is set up by anything else in this process.
[[maybe_unused]] const CURLcode curlMemory = curl_global_init_mem(
    CURL_GLOBAL_ALL, [](std::size_t size) { return isRefused() ? nullptr : std::malloc(size); }, &std::free,
    [](void* old, std::size_t size) { return isRefused() ? nullptr : std::realloc(old, size); },
    [](const char* text) { return isRefused() ? nullptr : ::strdup(text); },
    [](std::size_t count, std::size_t size) { return isRefused() ? nullptr : std::calloc(count, size); });

} // namespace

class CURLRemoteFileFaults : public JobTest {
protected:
    std::int64_t savedBytes() {
        const auto saved = ProgressFile(bundle + "/progress", harness.disk).readData();
        return saved ? saved->progressData->totalBytesDownloaded() : -1;
    }

    /// The job made again and run against a server that behaves.
    void expectARetryFinishes(const std::shared_ptr<RemoteFile>& failed) {
        server.change(path, "");
        harness.disk.recover();
        const auto retry = failed->copy();
        const auto problem = harness.run(retry);
        EXPECT_FALSE(problem) << problem->sentence();
        EXPECT_EQ(fileIsSample(file, kSize), "");
    }

    std::shared_ptr<CURLRemoteFile> runningJob() {
        return JobTest::runningJob(server.url(kSize, "rate=1000000"), 100'000);
    }
};

TEST_F(CURLRemoteFileFaults, AnAnswerThatIsNotTheRangeIsRefusedWithoutAByte) {
    for (const std::string lie : {"whole200", "shift=100&spareprobe", "excess=100&spareprobe",
                                  "short=10&spareprobe", "total=99&spareprobe", "norangeheader&spareprobe"}) {
        const auto job = harness.job(server.url(kSize, lie));
        const auto problem = harness.run(job);
        ASSERT_TRUE(problem) << lie;
        EXPECT_TRUE(problem->is(ErrorDomain::Tarvo, kTarvoUnexpectedSegmentSize))
            << lie << problem->sentence();
        EXPECT_EQ(job->totalBytesDownloaded(), 0) << lie;
        EXPECT_FALSE(harness.exists("sample.bin"));
        harness.disk.removeTree(bundle);
    }
}

TEST_F(CURLRemoteFileFaults, PastAProxyThatCantBeUsedNothingGoesOutAndTheErrorSaysWhy) {
    const auto prepared = harness.job(server.url(kSize));
    ASSERT_FALSE(harness.prepare(prepared));
    const std::size_t before = server.requests().size();
    for (const char* proxy : {"http://", " ", "bogus://bob:secret@127.0.0.1:1"}) {
        harness.defaults.set(SettingKey::kProxyUrl, proxy);
        const auto problem = harness.run(harness.job(server.url(kSize)));
        ASSERT_TRUE(problem) << proxy;
        EXPECT_TRUE(has(problem->sentence(), "ProxyUrl") && has(problem->sentence(), "socks5h://"))
            << problem->sentence();
        EXPECT_FALSE(has(problem->sentence(), "secret"));
    }
    harness.onWorker([&] { prepared->downloadAndBlock(); });
    EXPECT_TRUE(prepared->error() && has(prepared->error()->sentence(), "ProxyUrl"));
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(CURLRemoteFileFaults, NoByteIsTakenPastARangesEnd) {
    const auto job = harness.job(server.url(kSize, "chunked&overrun=5000&spareprobe"));
    const auto problem = harness.run(job);
    if (!problem) { // stopped in time: the file is right
        EXPECT_EQ(fileIsSample(file, kSize), "");
        return;
    }
    EXPECT_FALSE(harness.exists("sample.bin"));
    expectARetryFinishes(job);
}

TEST_F(CURLRemoteFileFaults, WhatArrivedBeforeACutIsSavedAndNotFetchedAgain) {
    const std::string url = server.url(kSize);
    for (const bool isDiskFull : {false, true}) {
        server.change(path, "stall=500000&spareprobe");
        const auto job = harness.job(url, 2);
        if (isDiskFull) // the first record is that of an empty file
            harness.disk.failOn("replaceFile", 2, ENOSPC, false);
        harness.start(job);
        EXPECT_TRUE(turnUntil([&] { return job->totalBytesDownloaded() == 1'000'000; }));
        server.stop();
        EXPECT_TRUE(turnUntil([&] { return harness.workers.isIdle(); }));
        ASSERT_TRUE(job->error());
        server.start();
        EXPECT_EQ(savedBytes(), isDiskFull ? 1'000'000 - 256 * 1024 : 1'000'000) << "room for the record";
        expectARetryFinishes(job);
        harness.disk.removeTree(file);
    }
}

TEST_F(CURLRemoteFileFaults, WhatIsMissingAfterACleanEndIsFetchedAsLongAsThatHelps) {
    // Bodies that end early without an error: only the record tells that bytes are missing.
    ASSERT_FALSE(harness.run(harness.job(server.url(kSize, "untilclose&cut=400000&spareprobe"), 2)));
    EXPECT_EQ(fileIsSample(file, kSize), "");
    const auto job = harness.job(server.url(kSize, "untilclose&cut=0&spareprobe", "none.bin"), 2);
    const auto problem = harness.run(job);
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->is(ErrorDomain::Tarvo, kTarvoGeneral)) << problem->sentence();
    EXPECT_FALSE(harness.exists("none.bin"));
    EXPECT_TRUE(harness.exists("none.bin.trdownload/progress"));
}

TEST_F(CURLRemoteFileFaults, StopActsWithinASecondAlsoOnASilentServer) {
    for (const std::string silence :
         {"silent", "silent&spareprobe", "stall=1000&spareprobe", "rate=1000000"}) {
        const auto job = harness.job(server.url(kSize, silence));
        harness.workers.async([job] {
            if (job->makeReadyAndBlock(nullptr))
                job->downloadAndBlock();
        });
        ASSERT_TRUE(turnUntil([&] { return !server.requests().empty(); }));
        turnUntil([&] { return job->totalBytesDownloaded() > 0; }, 200ms);
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_TRUE(job->stop());
        const std::int64_t atStop = job->totalBytesDownloaded();
        EXPECT_TRUE(turnUntil([&] { return harness.workers.isIdle(); }, 5s)) << silence;
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << silence;
        EXPECT_EQ(job->currentState(), rf_state_stopped);
        EXPECT_EQ(job->totalBytesDownloaded(), atStop) << "a stopped job takes no more";
        harness.disk.removeTree(bundle);
    }
}

TEST_F(CURLRemoteFileFaults, ATransferThatLibcurlCanNotCarryIsAFailureAndNoFile) {
    int failures = 0;
    for (int request = 1; true; ++request) {
        const std::string name = std::to_string(request);
        const auto job = harness.job(server.url(1000, "nolength", name));
        untilRefusal = request;
        const auto problem = harness.run(job);
        if (untilRefusal.exchange(0) > 0)
            break; // there were fewer requests for memory
        failures += problem ? 1 : 0;
        EXPECT_EQ(harness.exists(name), !problem) << name;
        EXPECT_EQ(problem ? "" : fileIsSample(harness.folder.path(name), 1000), "") << name;
        harness.transfers.connectionPools->closeIdle(TimePoint::max());
    }
    EXPECT_GT(failures, 50);
}

TEST_F(CURLRemoteFileFaults, PauseHoldsTheTransferAndResumeFinishesIt) {
    const auto job = runningJob();
    ASSERT_TRUE(job->pause());
    turnUntil([] { return false; }, 100ms); // what was on its way
    const std::int64_t paused = job->totalBytesDownloaded();
    const std::clock_t used = std::clock();
    turnUntil([] { return false; }, 500ms);
    EXPECT_EQ(job->totalBytesDownloaded(), paused);
    EXPECT_LT(std::clock() - used, CLOCKS_PER_SEC / 5) << "a pause costs next to nothing";
    ASSERT_TRUE(job->resume());
    ASSERT_TRUE(turnUntil([&] { return job->currentState() != rf_state_running; }));
    EXPECT_EQ(fileIsSample(file, kSize), "");
}

TEST_F(CURLRemoteFileFaults, AFailingDiskIsAClearErrorAndTheBundleStays) {
    for (const std::string operation :
         {"writeAt", "flush", "renameNoReplace", "replaceFile", "makeFolders"}) {
        SCOPED_TRACE(operation);
        const auto job = harness.job(server.url(kSize));
        harness.disk.failOn(operation, operation == "writeAt" ? 6 : 1, ENOSPC);
        const auto problem = harness.run(job);
        ASSERT_TRUE(problem);
        const bool isOfData = operation == "writeAt" || operation == "flush";
        EXPECT_TRUE(isOfData ? problem->is(ErrorDomain::RemoteFile, kRemoteFileWriteFailure)
                             : problem->is(ErrorDomain::Posix, ENOSPC))
            << problem->sentence();
        EXPECT_TRUE(has(problem->sentence(), harness.folder.path()));
        EXPECT_TRUE(has(problem->sentence(), "No space left"));
        EXPECT_FALSE(harness.exists("sample.bin"));
        expectARetryFinishes(job);
        harness.disk.removeTree(file);
    }
}

TEST_F(CURLRemoteFileFaults, ARecordIsOnlyWrittenAfterItsBytesHaveReachedTheDisk) {
    const auto job = runningJob();
    const std::string before = contentOf(bundle + "/progress");
    harness.disk.failOn("flush", 1, EIO);
    harness.onWorker([&] { EXPECT_FALSE(job->saveProgress()); });
    EXPECT_EQ(contentOf(bundle + "/progress"), before);
    EXPECT_TRUE(job->error()->is(ErrorDomain::RemoteFile, kRemoteFileWriteFailure));
    harness.onWorker([&] {
        EXPECT_TRUE(job->saveProgress().error().is(ErrorDomain::RemoteFile, kRemoteFileSaveWithFault));
    });
    expectARetryFinishes(job);
}

TEST_F(CURLRemoteFileFaults, ASaveThatTheFinishOvertakesLeavesTheFinishedJobAlone) {
    const auto job = runningJob();
    harness.disk.holdNext("flush");
    harness.workers.async([&] { EXPECT_TRUE(job->saveProgress()); });
    ASSERT_TRUE(turnUntil([&] { return harness.disk.isHolding(); }));
    ASSERT_TRUE(turnUntil([&] { return job->currentState() != rf_state_running; }));
    harness.disk.letGoOn();
    ASSERT_TRUE(turnUntil([&] { return harness.workers.isIdle(); }));
    EXPECT_EQ(job->currentState(), rf_state_succeeded);
    EXPECT_EQ(fileIsSample(file, kSize), "");
}

TEST_F(CURLRemoteFileFaults, AVanishedBundleFailsTheSaveAndIsMadeAgain) {
    const auto job = runningJob();
    harness.disk.removeTree(bundle);
    harness.onWorker([&] { EXPECT_FALSE(job->saveProgress()); });
    ASSERT_TRUE(turnUntil([&] { return harness.workers.isIdle(); }));
    EXPECT_TRUE(job->error()->is(ErrorDomain::Posix, EMFILE));
    expectARetryFinishes(job);
}

TEST_F(CURLRemoteFileFaults, ADataFileThatShrinksFailsTheJob) {
    const auto job = runningJob();
    ASSERT_EQ(::truncate((bundle + "/data").c_str(), 1000), 0);
    ASSERT_TRUE(turnUntil([&] { return harness.workers.isIdle(); }));
    ASSERT_TRUE(job->error());
    EXPECT_TRUE(has(job->error()->sentence(), "shorter")) << job->error()->sentence();
    EXPECT_FALSE(harness.exists("sample.bin"));
    expectARetryFinishes(job);
}

TEST_F(CURLRemoteFileFaults, TooLittleSpaceIsToldBeforeAByteIsWrittenAndTriedAgain) {
    harness.disk.pretendFree(kSize - 1);
    const auto job = harness.job(server.url(kSize));
    const auto problem = harness.run(job);
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->is(ErrorDomain::RemoteFile, kRemoteFileWriteFailure));
    EXPECT_TRUE(has(problem->sentence(), "2.9 MiB")) << problem->sentence();
    EXPECT_TRUE(job->isRetryable());
    EXPECT_EQ(Disk::lengthOfFile(bundle + "/data"), 0);
    harness.disk.pretendFree(kSize);
    expectARetryFinishes(job);
}

TEST_F(CURLRemoteFileFaults, ABundleThatIsNotTheUsersOwnIsLeftAlone) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give files away";
    constexpr uid_t another = 65'534;
    for (const std::string part : {"", "/data", "/progress"}) {
        SCOPED_TRACE(part);
        const auto first = harness.job(server.url(kSize));
        ASSERT_FALSE(harness.prepare(first));
        first->stop();
        ASSERT_EQ(::chown((bundle + part).c_str(), another, another), 0);
        for (const auto& job : {harness.job(server.url(kSize)), harness.jobFromBundle("sample.bin")}) {
            const auto problem = job->error() ? job->error() : harness.run(job);
            ASSERT_TRUE(problem);
            EXPECT_TRUE(problem->is(ErrorDomain::Posix, EPERM)) << problem->sentence();
            EXPECT_TRUE(has(problem->sentence(), "another user"));
        }
        EXPECT_FALSE(harness.exists("sample.bin"));
        harness.disk.removeTree(bundle);
    }
    harness.folder.write("elsewhere", "");
    std::filesystem::create_directory_symlink(harness.folder.path(), bundle);
    const auto linked = harness.jobFromBundle("sample.bin");
    EXPECT_TRUE(linked->error()->is(ErrorDomain::Posix, ELOOP));
    EXPECT_TRUE(linked->saveProgress().error().is(ErrorDomain::RemoteFile, kRemoteFileSaveWithFault))
        << "which lets a queue reload it";
}

TEST_F(CURLRemoteFileFaults, OnlyWhatCanHealIsTriedAgain) {
    const std::pair<int, bool> cases[] = {{403, false}, {404, false}, {451, false}, {501, false},
                                          {408, true},  {429, true},  {503, true}};
    for (const auto& [status, canHeal] : cases) {
        const auto job = harness.job(server.url(kSize, "status=" + std::to_string(status)));
        EXPECT_TRUE(harness.run(job)->is(ErrorDomain::CurlHttp, status));
        EXPECT_EQ(job->isRetryable(), canHeal) << status;
    }
    // A stream that can't be continued begins again.
    const auto stream = harness.job(server.url(kSize, "norange&cut=500000&spareprobe"));
    ASSERT_TRUE(harness.run(stream));
    EXPECT_TRUE(stream->isRetryable());
    expectARetryFinishes(stream);
}

TEST_F(CURLRemoteFileFaults, AWebProxysAnswersForAnFtpServerAreJudgedAsSuch) {
    harness.defaults.setForThisRun(SettingKey::kProxyUrl, QString::fromStdString(server.proxyUrl()));
    const auto viaProxy = [&](const std::string& knobs) {
        server.change(path, knobs);
        return harness.job("ftp://files.example" + path);
    };
    for (const auto& [knobs, status] :
         {std::pair("status=404", 404), std::pair("status=502&spareprobe", 502)}) {
        EXPECT_TRUE(harness.run(viaProxy(knobs))->is(ErrorDomain::CurlHttp, status)) << knobs;
        EXPECT_FALSE(harness.exists("sample.bin"));
        harness.disk.removeTree(bundle);
    }
    const auto before = server.requests().size();
    const auto problem = harness.run(viaProxy(""));
    ASSERT_FALSE(problem) << problem->sentence();
    EXPECT_EQ(fileIsSample(file, kSize), "");
    EXPECT_EQ(server.requests().size() - before, 3u) << "the file comes over one connection";
}

} // namespace tarvo::test
