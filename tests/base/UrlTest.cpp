// Addresses: their parts as people mean them, and what must not be shown left out.
#include "base/Url.h"

#include <gtest/gtest.h>

namespace tarvo {

namespace {

Url url(std::string_view text) {
    return Url::parse(text).value();
}

} // namespace

TEST(Url, TellsAnEmptyUserNameFromNone) {
    EXPECT_EQ(url("http://host/").user(), std::nullopt);
    EXPECT_EQ(url("http://@host/").user(), "");
    EXPECT_EQ(url("http://:secret@host/").user(), "");
    EXPECT_EQ(url("http://host/a@b").user(), std::nullopt);
    EXPECT_EQ(url("http://host?q=a@b").user(), std::nullopt);
    EXPECT_EQ(url("ftp://bob@host/a@b").user(), "bob");
}

TEST(Url, GivesUserAndPasswordDecoded) {
    EXPECT_EQ(url("ftp://us%40er:p%3Aw%2F%25@host/").user(), "us@er");
    EXPECT_EQ(url("ftp://us%40er:p%3Aw%2F%25@host/").password(), "p:w/%");
    EXPECT_EQ(url("ftp://bob:@host/").password(), std::nullopt);
    EXPECT_EQ(url("ftp://bob@host/").password(), std::nullopt);
}

TEST(Url, LeavesSecretsOut) {
    const Url secret = url("ftp://bob:s3cret@host:2121/s3cret-free?q=1");
    EXPECT_EQ(secret.withoutPassword(), "ftp://bob@host:2121/s3cret-free?q=1");
    EXPECT_EQ(secret.withoutCredentials(), url("ftp://host:2121/s3cret-free?q=1"));
    EXPECT_EQ(url("ftp://bob:p%40%3As3cret@host/").withoutPassword(), "ftp://bob@host/");
    EXPECT_EQ(url("http://host/a@b:c").withoutPassword(), "http://host/a@b:c");
}

TEST(Url, TheLastPathComponentIsSplitOffBeforeItIsDecoded) {
    EXPECT_EQ(url("http://host/dir/a%2Fb").lastPathComponent(), "a/b");
    EXPECT_EQ(url("http://host/dir/").lastPathComponent(), "dir");
    EXPECT_EQ(url("http://host/dir//").lastPathComponent(), "dir");
    EXPECT_EQ(url("http://host/Gr%C3%B6%C3%9Fe%20x.iso?a/b#c/d").lastPathComponent(), "Größe x.iso");
    EXPECT_EQ(url("http://host/").lastPathComponent(), "/");
    EXPECT_EQ(url("http://host").lastPathComponent(), "");
}

TEST(Url, TakesWhatAPersonTypes) {
    EXPECT_EQ(url(" HTTP://host/Größe 1.iso ").absoluteString(), "http://host/Gr%C3%B6%C3%9Fe%201.iso");
    EXPECT_EQ(url("http://host/100%").absoluteString(), "http://host/100%25");
    EXPECT_EQ(url("http://host/a%2Fb?c=%26").absoluteString(), "http://host/a%2Fb?c=%26");
    EXPECT_EQ(Url::parse("host/path"), std::nullopt);
    EXPECT_EQ(Url::parse("http://ho st/"), std::nullopt);
    EXPECT_EQ(Url::parse("http://host:99999/"), std::nullopt);
    EXPECT_EQ(Url::parse(""), std::nullopt);
}

TEST(Url, ResolvesWhatStandsOnItsPage) {
    const Url page = url("http://host/a/b?q");
    EXPECT_EQ(page.resolved("../c d"), url("http://host/c%20d"));
    EXPECT_EQ(page.resolved("//other/x"), url("http://other/x"));
    EXPECT_EQ(page.resolved("ftp://third/"), url("ftp://third/"));
    EXPECT_EQ(page.resolved("http://ho st/"), std::nullopt);
}

TEST(Url, LocalPathsComeBack) {
    EXPECT_EQ(Url::fromLocalPath("/tmp/a b/ü#1%20?.iso").localPath(), "/tmp/a b/ü#1%20?.iso");
    EXPECT_EQ(url("http://host/x").localPath(), "");
}

} // namespace tarvo
