// Where credentials are looked for, in which order, and what a prompt's answer changes.
#include "jobs/AuthenticationManager.h"

#include "base/PosixDisk.h"
#include "base/SettingKeys.h"
#include "support/FakeClock.h"
#include "support/MemoryPasswordStore.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace tarvo {

namespace {

class ScriptedPrompt final : public AuthenticationPrompt {
public:
    std::optional<AuthenticationAnswer>
    promptAuthentication(const AuthenticationQuestion& question) override {
        asked = question;
        return answer;
    }

    void cancelPrompt() override {}

    std::optional<AuthenticationQuestion> asked;
    std::optional<AuthenticationAnswer> answer;
};

Url url(std::string_view text) {
    return Url::parse(text).value();
}

class AuthenticationManagerTest : public ::testing::Test {
protected:
    /// What is found for an address, as "service user:password"; "none" for no token.
    std::string found(std::string_view address) {
        const auto token = m_manager.getCredentialsForURL(url(address));
        return token ? token->service() + " " + token->username() + ":" + token->password() : "none";
    }

    test::TemporaryFolder m_folder;
    PosixDisk m_disk;
    UserDefaults m_defaults{m_folder.path("settings"), m_disk};
    test::FakeClock m_clock;
    test::MemoryPasswordStore m_store;
    ScriptedPrompt m_prompt;
    AuthenticationManager m_manager{m_store, &m_prompt, m_defaults, m_clock};
};

} // namespace

TEST_F(AuthenticationManagerTest, StoredPasswordsComeBeforeTheAddress) {
    m_store.store("ftp://host", "alice", "hers");
    m_store.store("ftp://host", "bob", "his");
    const std::string self = ::getpwuid(::getuid())->pw_name;
    const std::pair<const char*, std::string> cases[] = {
        {"ftp://host/", "ftp://host alice:hers"}, // the first of those stored
        {"ftp://bob@host:21/some/file", "ftp://host bob:his"},
        {"ftp://bob@host:2121/some/file", "ftp://host:2121 bob:"}, // may well be another's server
        {"http://bob@[::1]:8080/", "http://[::1]:8080 bob:"},
        {"ftp://bob:other@host/", "ftp://host bob:his"},
        {"ftp://carol:own@host/", "ftp://host carol:own"},
        {"http://bob@host/", "http://host bob:"},
        {"ftp://other/", "none"},
        {"ftp://:pw@other/", "ftp://other " + self + ":pw"},
    };
    for (const auto& [address, token] : cases)
        EXPECT_EQ(found(address), token) << address;
}

TEST_F(AuthenticationManagerTest, WhatIsRememberedIsForTheSameUserOnly) {
    m_store.store("ftp://host", "alice", "hers");
    EXPECT_EQ(found("ftp://alice@host/"), "ftp://host alice:hers"); // now remembered
    m_store.entries.clear();
    EXPECT_EQ(found("ftp://alice@host/"), "ftp://host alice:hers");
    EXPECT_EQ(found("ftp://host/"), "ftp://host alice:hers");
    EXPECT_EQ(found("ftp://Alice@host/"), "ftp://host Alice:");
    EXPECT_EQ(found("ftp://alice@other/"), "ftp://other alice:");
}

TEST_F(AuthenticationManagerTest, AServerThatTheStoreDoesNotKnowIsNotLookedUpForEveryFile) {
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(found("http://host/" + std::to_string(i)), "none");
    EXPECT_EQ(m_store.lookedUp, 1);
    m_store.store("http://host", "alice", "hers"); // by another program
    m_clock.advance(AuthenticationManager::kMissIsRemembered);
    EXPECT_EQ(found("http://host/"), "http://host alice:hers");
}

TEST_F(AuthenticationManagerTest, AConfirmedPromptIsRememberedAndStoredOnlyWhenAskedTo) {
    EXPECT_FALSE(m_manager.promptUserForCredentialsForURL(url("http://carol:pw@host/"))); // cancelled
    EXPECT_EQ(m_prompt.asked->username, "carol");
    EXPECT_EQ(found("http://host/"), "none");
    m_prompt.answer = AuthenticationAnswer{"bob", "typed", false};
    EXPECT_TRUE(m_manager.promptUserForCredentialsForURL(url("http://host/")));
    EXPECT_EQ(found("http://host/file"), "http://host bob:typed");
    EXPECT_TRUE(m_store.entries.empty());

    m_prompt.answer = AuthenticationAnswer{"bob", "better", true};
    EXPECT_TRUE(m_manager.promptUserForCredentialsForURL(url("http://host/")));
    EXPECT_EQ(m_prompt.asked->password, "typed"); // what is known is where the user starts
    EXPECT_EQ(m_store.password("http://host", "bob"), "better");
    AuthenticationManager silent(m_store, nullptr, m_defaults, m_clock);
    EXPECT_FALSE(silent.promptUserForCredentialsForURL(url("sftp://bob:pw@host/")));
}

TEST_F(AuthenticationManagerTest, TheKeyFolderIsInEveryTokenFromThenOnAndItsKeysAreHintedAtForSftp) {
    m_defaults.set(SettingKey::kSSHDirectoryBookmark, QByteArray("/nowhere"));
    m_manager.cacheResultForService("sftp://host", "bob", "pw");
    m_manager.promptUserForCredentialsForURL(url("sftp://host/"));
    EXPECT_FALSE(m_prompt.asked->shouldShowKeypairHint);
    m_folder.write("id_ed25519", "");

    m_defaults.set(SettingKey::kSSHDirectoryBookmark, QByteArray::fromStdString(m_folder.path()));
    EXPECT_EQ(m_manager.getCredentialsForURL(url("sftp://host/"))->sshDir(), m_folder.path());
    EXPECT_TRUE(m_manager.getCredentialsForURL(url("sftp://other/")));
    EXPECT_FALSE(m_manager.knowsCredentialsForURL(url("sftp://other/"))) << "a key alone is no acquaintance";
    m_manager.promptUserForCredentialsForURL(url("sftp://host/"));
    EXPECT_TRUE(m_prompt.asked->shouldShowKeypairHint);
    m_manager.promptUserForCredentialsForURL(url("ftp://host/"));
    EXPECT_FALSE(m_prompt.asked->shouldShowKeypairHint);
}

} // namespace tarvo
