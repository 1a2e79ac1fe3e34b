// A progress file gives back what was written, keeps what was there, and is never believed blindly.
#include "storage/ProgressFile.h"

#include <cerrno>
#include <limits>

#include <gtest/gtest.h>

#include "engine/transfer/CurlEasy.h"
#include "support/FailingDisk.h"
#include "support/Ranges.h"
#include "support/TemporaryFolder.h"
#include "support/Text.h"

namespace tarvo {

namespace {

constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();

using test::Bounds;
using test::rangesOf;

Bounds boundsOf(const ProgressState& state) {
    return test::boundsOf(state.progressData->readout());
}

class ProgressFileTest : public ::testing::Test {
protected:
    /// Reads a file of an earlier version: its connections, each with the part that it had fetched.
    Result<ProgressState> readLegacy(std::int64_t fileSize, const Bounds& parts) {
        std::vector<KeyedArchiver::Object> connections;
        for (const auto& [lower, current] : parts) {
            const auto connection = std::make_shared<CurlEasy>();
            connection->lowerBound = lower;
            connection->currentOffset = current;
            connections.push_back(connection);
        }
        KeyedArchiver archiver(KeyedArchiver::Format::Xml);
        archiver.encodeUrl("URL", m_state.url);
        archiver.encodeInteger("fileSize", fileSize);
        archiver.encodeArray("easyHandles", connections);
        archiver.encodeObject("progressData", m_state.progressData);
        m_folder.write("progress", archiver.finish());
        return m_file.readData();
    }

    test::TemporaryFolder m_folder;
    test::FailingDisk m_disk;
    ProgressFile m_file{m_folder.path("progress"), m_disk};
    ProgressState m_state{*Url::parse("https://host/f?a=b&c=%20d"), 1000,
                          std::make_shared<ProgressData>(1000, rangesOf({{10, 100}, {500, 700}})),
                          Url::parse("http://page/"), 7};
};

} // namespace

TEST_F(ProgressFileTest, GivesBackWhatWasWritten) {
    m_state.checksum = "md5=0123";
    m_state.referer = Url::parse("http://eve:secret@page/");
    m_state.url = *Url::parse("https://bob:secret@host/f?a=b&c=%20d");
    ASSERT_TRUE(m_file.writeData(m_state));
    const auto back = m_file.readData();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->url.absoluteString(), "https://bob@host/f?a=b&c=%20d");
    EXPECT_TRUE(back->isOf(m_state.url));
    EXPECT_FALSE(test::has(test::contentOf(m_folder.path("progress")), "secret"));
    EXPECT_EQ(back->fileSize, 1000);
    EXPECT_EQ(boundsOf(*back), (Bounds{{10, 100}, {500, 700}}));
    EXPECT_EQ(back->referer, Url::parse("http://eve@page/"));
    EXPECT_EQ(back->requestedConnections, 7);
    EXPECT_EQ(back->checksum, "md5=0123");
}

TEST_F(ProgressFileTest, AFailedWriteKeepsTheOldFile) {
    ASSERT_TRUE(m_file.writeData(m_state));
    m_state.progressData->recordBytesDownloaded(100, 50);
    m_disk.failOn("replaceFile", 1, ENOSPC);
    EXPECT_TRUE(m_file.writeData(m_state).error().is(ErrorDomain::Posix, ENOSPC));
    EXPECT_EQ(boundsOf(*m_file.readData()), (Bounds{{10, 100}, {500, 700}}));
}

TEST_F(ProgressFileTest, ReadsFilesOfEarlierVersions) {
    // They stand in for the newer record, in any order.
    const auto state = readLegacy(1000, {{500, 500}, {700, 900}, {0, 10}});
    ASSERT_TRUE(state) << state.error().sentence();
    EXPECT_EQ(boundsOf(*state), (Bounds{{0, 10}, {700, 900}}));
    EXPECT_EQ(state->requestedConnections, 3);
    for (const auto& part : Bounds{{-1, 10}, {10, 9}, {0, 1001}, {1001, 1001}, {-kHuge, kHuge}})
        EXPECT_FALSE(readLegacy(1000, {part})) << part.first << " " << part.second;
    EXPECT_FALSE(readLegacy(0, {{5, 10}})) << "a stream begins at 0";
}

TEST_F(ProgressFileTest, BelievesNoImpossibleRecordAndSaysOfWhichFile) {
    ASSERT_TRUE(m_file.writeData(m_state));
    const std::string good = test::contentOf(m_folder.path("progress"));
    const std::pair<std::string, std::string> forgeries[] = {
        {">10<", ">-1<"}, {">100<", ">5<"}, {">500<", ">90<"}, {">700<", ">1001<"}, {">1000<", ">999<"}};
    for (const auto& [number, forged] : forgeries) {
        m_folder.write("progress", std::string(good).replace(good.find(number), number.size(), forged));
        const auto state = m_file.readData();
        ASSERT_FALSE(state) << forged;
        EXPECT_TRUE(test::has(state.error().description, "corrupt"));
    }
    m_folder.write("progress", "bplist00");
    EXPECT_TRUE(test::has(m_file.readData().error().description, m_folder.path("progress")));
}

} // namespace tarvo
