// What a command line means, and that neither its errors nor the process list tell a password.
#include "cli/Options.h"

#include "app/SettingsTable.h"
#include "base/PosixDisk.h"
#include "base/ProcessArguments.h"

#include "support/TemporaryFolder.h"
#include "support/Text.h"

#include <sstream>

#include <gtest/gtest.h>

namespace tarvo::test {

class OptionsTest : public ::testing::Test {
protected:
    OptionsTest() { registerDefaultSettings(defaults); }

    std::variant<Options, EarlyExit> parse(std::vector<const char*> arguments) const {
        arguments.insert(arguments.begin(), "tarvo-get");
        return parseOptions(static_cast<int>(arguments.size()), arguments.data(), Settings(defaults),
                            folder.path());
    }

    Options accepted(const std::vector<const char*>& arguments) const {
        auto parsed = parse(arguments);
        if (const auto* early = std::get_if<EarlyExit>(&parsed)) {
            ADD_FAILURE() << early->text;
            return {};
        }
        return std::get<Options>(parsed);
    }

    /// The text of a refusal; empty, and a failure, when the arguments are accepted.
    std::string refused(const std::vector<const char*>& arguments) const {
        const auto parsed = parse(arguments);
        const auto* early = std::get_if<EarlyExit>(&parsed);
        EXPECT_TRUE(early && early->status == 2 && early->text.starts_with("tarvo-get: ") &&
                    early->text.find("--help") != std::string::npos)
            << (early ? early->text : "accepted");
        return early ? early->text : "";
    }

    TemporaryFolder folder;
    PosixDisk disk;
    UserDefaults defaults{folder.path("settings.conf"), disk};
};

TEST_F(OptionsTest, TakesAddressesBundlesAndTheSettingsForWhatIsLeftOut) {
    const Options plain = accepted({"http://host/a", "/x/b.iso.trdownload/"});
    ASSERT_EQ(plain.targets.size(), 2u);
    EXPECT_EQ(plain.targets[1].bundle, "/x/b.iso.trdownload");
    EXPECT_EQ(plain.directory, folder.path("Downloads"));
    EXPECT_EQ(plain.retries, 5);

    const Options full = accepted({"-d", "/x/../y", "-x", "64", "--referer", "http://r/", "--user", "bob:a:b",
                                   "--user-agent", "u", "--proxy", "host:3128", "ftp://host/a"});
    EXPECT_EQ(full.directory, "/y");
    EXPECT_EQ(full.userName, "bob");
    EXPECT_EQ(full.password, "a:b");
    EXPECT_FALSE(accepted({"--user", "bob", "http://host/a"}).password);
}

TEST_F(OptionsTest, SaysWhatIsWrongAndEndsWithTwo) {
    const std::string missing = folder.path("missing");
    const std::pair<std::vector<const char*>, std::string> cases[] = {
        {{}, "nothing to download"},
        {{"a.bin"}, "\"a.bin\" is neither an address"},
        {{"gopher://host/a"}, "http, https, ftp and sftp"},
        {{"http:///a"}, "\"http:///a\" is no address"},
        {{"-x", "65", "http://h/a"}, "--connections"},
        {{"--retries", "-1", "http://h/a"}, "--retries"},
        {{"--colour=red", "http://h/a"}, "unknown option --colour."},
        {{"-o", "a", "http://h/a", "http://h/b"}, "single address"},
        {{"-o", "", "http://h/a"}, "--directory"},
        {{"-o", "-", "http://h/a", "http://h/b"}, "single address"},
        {{"-o", "a/", "http://h/a"}, "--directory"},
        {{"-4", "-6", "http://h/a"}, "excludes"},
        {{"-H", "Range: bytes=1-", "http://h/a"}, "range"},
        {{"-H", "X: a\nY: b", "http://h/a"}, "NAME: VALUE"},
        {{"--limit-rate", "2X", "http://h/a"}, "2M"},
        {{"--mirror", "http://h/a"}, "no --mirror here. Use a list"},
        {{"-t3", "http://h/a"}, "no -t here. Use --retries, or"},
        {{"--http-password=secret", "http://h/a"}, "Use --user"},
        {{"-d", "", "http://h/a"}, "--directory"},
        {{"-o", "a", "/x/b.trdownload"}, "--output"},
        {{"--address", "http://h/b", "http://h/a"}, "single .trdownload bundle"},
        {{"--address", "gopher://h", "/x/b.trdownload"}, "--address: \"gopher://h\" is no address"},
        {{"--referer", "here", "http://h/a"}, "--referer \"here\""},
        {{"--checksum", "sha1=1", "http://h/a"}, "--checksum"},
        {{"--proxy", "socks://h:1080", "http://h/a"}, "--proxy \"socks://h:1080\" is no proxy"},
        {{"-i", missing.c_str()}, missing + "\": No such file"},
    };
    for (const auto& [arguments, reason] : cases)
        EXPECT_TRUE(has(refused(arguments), reason)) << reason;
}

TEST_F(OptionsTest, UnderstandsWhatOtherProgramsCallTheSame) {
    const Options ofCurl =
        accepted({"-fsSLO", "-H", "A: b", "-C", "-", "--limit-rate", "1.5m", "http://h/a"});
    EXPECT_TRUE(ofCurl.quiet);
    EXPECT_EQ(ofCurl.headers, std::vector<std::string>{"A: b"});
    EXPECT_EQ(ofCurl.limitRate, 1536 * 1024);
    EXPECT_EQ(ofCurl.targets.size(), 1u);
    const Options more =
        accepted({"-k", "-ubob:s", "-A", "a", "-e", "http://r/", "-x", "p:1", "-OJ", "http://h/a"});
    EXPECT_EQ(*more.userName + *more.password + *more.userAgent + *more.proxy, "bobsap:1");
    EXPECT_EQ(more.referer, Url::parse("http://r/"));
    const Options ofWget = accepted({"-q", "-c", "-N", "-P", "/x", "-O", "b", "http://h/a"});
    EXPECT_EQ(ofWget.directory + "/" + *ofWget.outputName, "/x/b");
    const Options ofAria =
        accepted({"-x4", "-s", "8", "--dir=/x", "--out=y/b", "--all-proxy=p:3128", "http://h/a"});
    EXPECT_EQ(ofAria.directory + "/" + *ofAria.outputName, "/x/y/b");
    EXPECT_EQ(ofAria.connections, 8);
    EXPECT_EQ(accepted({"-n", "3", "-a", "--", "http://h/a"}).connections, 3);
    EXPECT_EQ(
        accepted({"-s4", "-k1M", "-k", "1M", "--file-allocation=none", "--tries=3", "http://h/a"}).retries,
        2);
    const std::string digest(128, 'A');
    for (const std::string form : {"SHA-512=", "sha512:", ""})
        EXPECT_EQ(accepted({"--checksum", (form + digest).c_str(), "http://h/a"}).checksum->text(),
                  "sha512=" + std::string(128, 'a'));
}

TEST_F(OptionsTest, HelpFitsATerminal) {
    const auto parsed = parse({"--help"});
    std::istringstream help(std::get<EarlyExit>(parsed).text);
    for (std::string line; std::getline(help, line);)
        EXPECT_LE(line.size(), 80u) << line;
}

TEST_F(OptionsTest, AnInputFileHasALinkALine) {
    const auto list = folder.write("list", "# mine\n\n  http://host/a \r\n#http://host/b\nftp://host/c");
    const Options options = accepted({"http://host/first", "-i", list.c_str()});
    ASSERT_EQ(options.targets.size(), 3u);
    EXPECT_EQ(options.targets[1].url->absoluteString(), "http://host/a");
    EXPECT_EQ(options.targets[2].url->absoluteString(), "ftp://host/c");
}

TEST_F(OptionsTest, NoErrorTextHasAPassword) {
    const std::vector<const char*> cases[] = {{"gopher://bob:secret@host/a"},
                                              {"http://bob:se/secret@host/a"},
                                              {"--referer", "//bob:secret@host/", "http://h/a"},
                                              {"--proxy", "bogus://bob:secret@host", "http://h/a"},
                                              {"--user=bob:secret"}};
    for (const auto& arguments : cases)
        EXPECT_FALSE(has(refused(arguments), "secret")) << arguments[0];
}

TEST(HidePasswords, LeavesOnlyWhatIsNoSecret) {
    const std::vector<std::pair<std::string, std::string>> words = {
        {"tarvo-get", "tarvo-get"},
        {"http://bob:secret@host:80/a:b@c", "http://bob:******@host:80/a:b@c"},
        {"--user", "--user"},
        {"bob:a:b@/", "bob:*****"},
        {"--user=bob:secret", "--user=bob:******"},
        {"--proxy", "--proxy"},
        {"bob:secret@host:3128", "bob:******@host:3128"},
        {"--referer=http://bob:p@ss@host/", "--referer=http://bob:****@host/"},
        {"http://bob@host:80/", "http://bob@host:80/"},
        {"http://a:b@host/?ftp://bob:se cret@host", "http://a:*@host/?ftp://bob:*******@host"},
        {"tarvo://add/%7B%3A%2F%2Fa%3Ab%40h%7D", "tarvo://add/************************"},
        {"http://host:80/a@b", "http://host:80/a@b"},
        {"-H", "-H"},
        {"Cookie: secret", "Cookie********"},
        {"--header=X-Key: secret", "--header=X-Key********"},
        {"-HX-Key: secret", "-HX-Key********"},
        {"-ubob:secret", "-ubob:******"},
        {"-x", "-x"},
        {"bob:secret@host:3128", "bob:******@host:3128"},
    };
    std::vector<std::string> texts;
    for (const auto& [word, hidden] : words)
        texts.push_back(word);
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back(text.data());
    hidePasswords(static_cast<int>(argv.size()), argv.data());
    for (std::size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(texts[i], words[i].second);
}

TEST_F(OptionsTest, WhatTheApplicationWouldNotHonourIsRefusedWithAttach) {
    EXPECT_TRUE(accepted({"--attach", "--json", "--quiet", "http://host/a"}).attach);
    for (const auto* option :
         {"-d/x", "-x4", "-j2", "-oname", "--referer=http://r/", "--user=bob:secret", "--user-agent=a",
          "--proxy=http://bob:secret@p/", "--checksum=md5=d41d8cd98f00b204e9800998ecf8427e", "--retries=1",
          "--verbose", "-HA:b", "--limit-rate=2M", "--again"}) {
        const std::string text = refused({option, "--attach", "http://host/a"});
        EXPECT_TRUE(has(text, "--attach") && has(text, " excludes ") && !has(text, "secret"))
            << option << ": " << text;
    }
}

} // namespace tarvo::test
