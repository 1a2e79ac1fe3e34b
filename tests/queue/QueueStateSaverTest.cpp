// What of the queue survives a restart, and what it costs to keep it up to date.
#include "queue/QueueStateSaver.h"

#include "base/Log.h"
#include "base/SettingKeys.h"
#include "storage/ProgressBundle.h"
#include "storage/ProgressFile.h"
#include "support/JobHarness.h"
#include "support/ScriptedJob.h"
#include "support/SlowSettings.h"
#include "support/Text.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

namespace tarvo::test {

using Names = std::vector<std::string>;

namespace {

/// The program after a restart: everything anew, but for what is on disk.
struct Restart {
    explicit Restart(JobHarness& harness)
        : defaults(harness.folder.path("settings.conf"), harness.settingsDisk),
          saver(queue, defaults, harness.environment) {
        saver.restoreUIState();
    }

    Names names() const {
        Names names;
        for (const auto& job : queue.contentAsArray())
            names.push_back(job->fileName());
        return names;
    }

    NotificationCenter notifications;
    RemoteFilesArrayController queue{notifications};
    UserDefaults defaults;
    QueueStateSaver saver;
};

} // namespace

class QueueStateSaverTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_log->set_level(Log::threshold(LogLevel::info));
        Log::attach(m_log);
    }

    void TearDown() override { Log::detach(m_log); }

    int logged(const std::string& part) const {
        int count = 0;
        for (const std::string& line : m_log->last_formatted())
            count += countOf(line, part);
        return count;
    }

    /// An unfinished download on disk. It may be of the same address as another.
    std::string makeBundle(const std::string& name, const std::string& address = {}) {
        const ProgressBundle bundle(harness.folder.path(), name);
        std::filesystem::create_directory(bundle.bundleDirectory());
        const Url url = *Url::parse("http://127.0.0.1:1/" + (address.empty() ? name : address));
        EXPECT_TRUE(ProgressFile(bundle.progressFile(), harness.disk)
                        .writeData({url, 1000, std::make_shared<ProgressData>(1000), {}, 4}));
        return bundle.bundleDirectory();
    }

    std::shared_ptr<CURLRemoteFile> bundleJob(const std::string& name) {
        return CURLRemoteFile::fromBundleFile(makeBundle(name), harness.environment);
    }

    std::shared_ptr<ScriptedJob> scripted(const std::string& name) {
        return ScriptedJob::create(harness.environment, "http://127.0.0.1/" + name);
    }

    static void saveNow(QueueStateSaver& saver) {
        saver.saveUIState();
        saver.finishSaving();
    }

    void storeSession(const std::string& session) {
        harness.defaults.set(SettingKey::kSavedQueueSession, QByteArray::fromStdString(session));
        ASSERT_TRUE(harness.defaults.flush());
    }

    JobHarness harness;
    NotificationCenter notifications;
    RemoteFilesArrayController queue{notifications};
    QueueStateSaver saver{queue, harness.defaults, harness.environment};

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_log =
        std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(5000);
};

TEST_F(QueueStateSaverTest, WhatHasNotFinishedComesBackInItsOrder) {
    const DownloadLink link{*Url::parse("http://bob:secret@127.0.0.1:1/new"),
                            "/no\xFFwhere/100%",
                            7,
                            Url::parse("https://page/"),
                            "chosen name",
                            WallTime(std::chrono::seconds(1'000'000'000)),
                            Checksum::guess(std::string(40, 'A'))};
    for (const auto* name : {"c", "a", "failed", "stopped"})
        ASSERT_TRUE(queue.addRemoteFile(bundleJob(name)));
    const auto jobs = queue.contentAsArray();
    std::static_pointer_cast<CURLRemoteFile>(jobs[2])->failWithError(Error::posix(EIO, "read", "x"));
    jobs[3]->stop();
    queue.moveObjectsInArrangedObjects({3}, 0);
    const auto finished = scripted("finished");
    finished->setCurrentState(rf_state_succeeded);
    ASSERT_TRUE(queue.addRemoteFile(finished));
    // Nothing of these is on disk yet.
    ASSERT_TRUE(queue.addRemoteFile(CURLRemoteFile::make(originOfLink(link), harness.environment)));
    ASSERT_TRUE(queue.addRemoteFile(harness.job("http://127.0.0.1:1/refused")));
    std::static_pointer_cast<CURLRemoteFile>(queue.contentAsArray().back())
        ->failWithError(Error::posix(ECONNREFUSED, "connect", "x"));
    queue.moveObjectsInArrangedObjects({5}, 1); // between two that have a bundle
    saveNow(saver);

    const Restart restart(harness);
    const auto restored = restart.queue.contentAsArray();
    EXPECT_EQ(restart.names(), (Names{"stopped", "chosen name", "c", "a", "failed", "refused"}));
    for (const auto& job : restored)
        EXPECT_EQ(job->currentState(), rf_state_initializing);
    EXPECT_EQ(restored[2]->url()->absoluteString(), "http://127.0.0.1:1/c");
    const auto again = restored[1]->link();
    EXPECT_EQ(again->url, link.url);
    EXPECT_EQ(again->folder, link.folder);
    EXPECT_EQ(again->connections, 7);
    EXPECT_EQ(again->referer, link.referer);
    EXPECT_EQ(again->added, link.added);
    EXPECT_EQ(restored[2]->addedDate(), jobs[0]->addedDate()) << "of a bundle";
    EXPECT_TRUE(restored[2]->addedDate());
    EXPECT_EQ(again->checksum, link.checksum);
    EXPECT_EQ(logged("left out"), 0) << "the finished job is not in the session";
}

TEST_F(QueueStateSaverTest, WhoWaitsIsToldWhenItIsOnTheDisk) {
    auto slow = holdUpFlushes(harness.folder.path("settings.conf"));
    std::vector<Names> told;
    const auto add = [&](const std::string& name) {
        ASSERT_TRUE(queue.addRemoteFile(harness.job("http://127.0.0.1:1/" + name)));
        saver.whenSaved([&](bool saved) {
            EXPECT_TRUE(saved);
            told.push_back(Restart(harness).names());
        });
    };
    add("a");
    turnUntil([] { return false; }, std::chrono::milliseconds(20));
    add("b"); // while the first is being written
    EXPECT_TRUE(told.empty());
    slow.close();
    ASSERT_TRUE(turnUntil([&] { return told.size() == 2; }));
    add("c");
    saver.finishSaving(); // the loop does not turn any more
    EXPECT_EQ(told, (std::vector<Names>{{"a"}, {"a", "b"}, {"a", "b", "c"}}));
}

TEST_F(QueueStateSaverTest, AThousandChangesOfOneTurnAreOneWrite) {
    int writes = 0;
    QObject::connect(&harness.defaults, &UserDefaults::changed, [&](const std::string& key) {
        writes += key == SettingKey::kSavedQueueSession ? 1 : 0;
    });
    saver.beginSavingStateWhenNeeded();
    for (int i = 0; i < 500; ++i) {
        const auto job = scripted(std::to_string(i));
        ASSERT_TRUE(queue.addRemoteFile(job));
        job->setCurrentState(rf_state_ready);
    }
    EXPECT_TRUE(turnUntil([&] { return writes > 0; }));
    queue.contentAsArray()[7]->stop(); // stays in the session, which therefore stays the same
    EXPECT_TRUE(turnUntil([&] { return logged("Saving UI State") == 2; }));
    saver.finishSaving();
    EXPECT_EQ(writes, 1);
}

TEST_F(QueueStateSaverTest, WhatCouldNotBeWrittenIsWrittenAtTheEnd) {
    const std::string inTheWay = harness.folder.path("settings.conf.new");
    std::filesystem::create_directory(inTheWay);
    ASSERT_TRUE(queue.addRemoteFile(bundleJob("a")));
    saver.saveUIState();
    EXPECT_TRUE(turnUntil([&] { return logged("Could not save the settings") == 1; }));
    std::filesystem::remove(inTheWay);
    saver.finishSaving();
    EXPECT_EQ(Restart(harness).names(), Names{"a"});
}

TEST_F(QueueStateSaverTest, ADamagedSessionIsKeptWhenTheNextOneIsWritten) {
    KeyedArchiver strange(KeyedArchiver::Format::Binary); // a job of a kind that is not known here
    strange.encodeArray("remoteFiles", {scripted("strange"), bundleJob("good")});
    const std::pair<std::string, Names> sessions[] = {{"no archive", {}}, {strange.finish(), {"good"}}};
    for (const auto& [session, names] : sessions) {
        storeSession(session);
        {
            Restart restart(harness);
            EXPECT_EQ(restart.names(), names);
            EXPECT_EQ(restart.defaults.data(SettingKey::kSavedQueueSession), session)
                << "reading changes nothing";
            saveNow(restart.saver);
        }
        const Restart again(harness);
        EXPECT_EQ(again.names(), names);
        EXPECT_EQ(again.defaults.data(SettingKey::kSavedQueueSessionUnreadable), session);
    }
    const std::string rows = R"({"folders":["/x","y"],"rows":[["http://h/a",0,4],["http://h/b",1,4],)"
                             R"(["gopher://h/c",0,4],["http://h/d",2,4],["http://h/e",0,"../e"],7]})";
    harness.defaults.set(SettingKey::kSavedQueueLinks, QByteArray::fromStdString(rows));
    harness.defaults.remove(SettingKey::kSavedQueueSession);
    ASSERT_TRUE(harness.defaults.flush());
    Restart restart(harness);
    EXPECT_EQ(restart.names(), Names{"a"});
    saveNow(restart.saver);
    EXPECT_EQ(Restart(harness).defaults.data(SettingKey::kSavedQueueLinksUnreadable), rows);
}

TEST_F(QueueStateSaverTest, ABundleWhoseDiskIsAwayStaysAndGoesOnWhenItIsBack) {
    const std::string disk = harness.folder.path("disk");
    for (const bool leavesMountPoint : {false, true}) {
        std::filesystem::create_directories(disk);
        ASSERT_TRUE(queue.addRemoteFile(bundleJob("disk/a")));
        saveNow(saver);
        std::filesystem::rename(disk, disk + " elsewhere");
        if (leavesMountPoint)
            std::filesystem::create_directory(disk);
        for (int start = 0; start < 2; ++start) {
            Restart restart(harness);
            ASSERT_EQ(restart.names(), Names{"a"});
            const auto job = restart.queue.jobAt(0);
            EXPECT_TRUE(has(job->error()->sentence(), disk));
            EXPECT_EQ(job->url()->absoluteString(), "http://127.0.0.1:1/disk/a");
            EXPECT_EQ(job->fileSize(), 1000);
            EXPECT_TRUE(job->isRetryable());
            // A try makes nothing in the place of what is away.
            const auto problem = harness.prepare(*restart.queue.reloadRemoteFile(job));
            ASSERT_TRUE(problem);
            EXPECT_EQ(problem->code, kRemoteFileFolderAway);
            EXPECT_EQ(std::filesystem::exists(disk), leavesMountPoint);
            saveNow(restart.saver);
        }
        std::filesystem::remove(disk);
        std::filesystem::rename(disk + " elsewhere", disk);
        const Restart restart(harness);
        EXPECT_EQ(restart.queue.jobAt(0)->currentState(), rf_state_initializing);
        queue.removeRemoteFiles(queue.contentAsArray());
        std::filesystem::remove_all(disk);
    }
}

TEST_F(QueueStateSaverTest, DuplicatesAndLostBundlesAreNamedAndTheOthersComeBackWithTheirBytes) {
    ASSERT_TRUE(queue.addRemoteFile(harness.job("http://127.0.0.1:1/b"))); // begun since these rows
    saveNow(saver);
    const auto a = bundleJob("a");
    makeBundle("same", "a");
    KeyedArchiver archiver(KeyedArchiver::Format::Binary);
    archiver.encodeArray("remoteFiles", {a, bundleJob("lost"), bundleJob("finished"), a,
                                         harness.jobFromBundle("same"), bundleJob("b")});
    storeSession(archiver.finish());
    std::filesystem::remove_all(harness.folder.path("lost.trdownload"));
    // Killed in the middle of removing the bundle.
    std::filesystem::remove(harness.folder.path("finished.trdownload/progress"));

    const Restart restart(harness);
    EXPECT_EQ(restart.names(), (Names{"b", "a"}));
    EXPECT_TRUE(restart.queue.jobAt(0)->supportsRecovery());
    EXPECT_EQ(restart.queue.jobAt(1)->currentState(), rf_state_initializing)
        << "refused as its own duplicate it would have been stopped";
    EXPECT_EQ(logged("left out of the queue: " + harness.folder.path("lost.trdownload")), 1);
    EXPECT_FALSE(harness.exists("finished.trdownload"));
    EXPECT_EQ(logged("Could not add remote files: "), 1);
}

} // namespace tarvo::test
