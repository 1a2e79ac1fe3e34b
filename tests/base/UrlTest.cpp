// Addresses: their parts as people mean them, and what must not be shown left out.
#include "base/Url.h"

#include <gtest/gtest.h>

namespace tarvo {

namespace {

Url url(std::string_view text) {
    return Url::parse(text).value();
}

using Part = std::optional<std::string>;

} // namespace

TEST(Url, GivesUserAndPasswordDecodedAndTellsEmptyFromNone) {
    const struct {
        const char* address;
        Part user, password;
    } cases[] = {
        {"http://host/a@b", {}, {}},
        {"http://host?q=a@b", {}, {}},
        {"http://@host/", "", {}},
        {"http://:secret@host/", "", "secret"},
        {"ftp://bob@host/a@b", "bob", {}},
        {"ftp://bob:@host/", "bob", {}},
        {"ftp://us%40er:p%3Aw%2F%25@host/", "us@er", "p:w/%"},
    };

    for (const auto& [address, user, password] : cases) {
        EXPECT_EQ(url(address).user(), user) << address;
        EXPECT_EQ(url(address).password(), password) << address;
    }
}

TEST(Url, LeavesSecretsOut) {
    const Url secret = url("ftp://bob:s3cret@host:2121/s3cret-free?q=1");
    EXPECT_EQ(secret.withoutPassword(), "ftp://bob@host:2121/s3cret-free?q=1");
    EXPECT_EQ(secret.withoutCredentials(), url("ftp://host:2121/s3cret-free?q=1"));
    EXPECT_EQ(url("http://host/a@b:c").withoutPassword(), "http://host/a@b:c");
}

TEST(Url, TheLastPathComponentIsSplitOffBeforeItIsDecoded) {
    EXPECT_EQ(url("http://host/dir/a%2Fb").lastPathComponent(), "a/b");
    EXPECT_EQ(url("http://host/dir//").lastPathComponent(), "dir");
    EXPECT_EQ(url("http://host/Gr%C3%B6%C3%9Fe%20x.iso?a/b#c/d").lastPathComponent(), "Größe x.iso");
    EXPECT_EQ(url("http://host/").lastPathComponent(), "/");
    EXPECT_EQ(url("http://host").lastPathComponent(), "");
}

TEST(Url, TakesWhatAPersonTypes) {
    EXPECT_EQ(url(" HTTP://host/Größe 1.iso ").absoluteString(), "http://host/Gr%C3%B6%C3%9Fe%201.iso");
    EXPECT_EQ(url("http://host/100%").absoluteString(), "http://host/100%25");
    EXPECT_EQ(url("http://host/a%2Fb?c=%26").absoluteString(), "http://host/a%2Fb?c=%26");
    for (const char* none : {"host/path", "http://ho st/", "http://host:99999/", ""})
        EXPECT_EQ(Url::parse(none), std::nullopt) << none;
}

} // namespace tarvo
