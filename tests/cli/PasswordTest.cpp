// Asking for passwords on a terminal, and keeping them out of everything that others can read.
#include "ProgramTest.h"

#include <csignal>
#include <filesystem>
#include <fstream>

#include <sys/xattr.h>

namespace tarvo::test {

namespace {

constexpr std::int64_t kSize = 300'001;

/// Names and values of all extended attributes.
std::string attributesOf(const std::string& path) {
    std::string names(4096, '\0');
    names.resize(static_cast<std::size_t>(
        std::max<ssize_t>(::listxattr(path.c_str(), names.data(), names.size()), 0)));
    std::string all = names;
    std::istringstream each(names);
    for (std::string name; std::getline(each, name, '\0');) {
        std::string value(65536, '\0');
        const ssize_t length = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
        all += value.substr(0, static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
    }
    return all;
}

std::string withUser(const std::string& url, const std::string& user) {
    return std::string(url).insert(url.find("://") + 3, user + "@");
}

} // namespace

class PasswordTest : public ProgramTest {
protected:
    /// Answers the prompt's three questions.
    static void answer(Program& program, int attempt, const std::string& password) {
        const auto asked = [&](const std::string& question) {
            std::size_t count = 0;
            for (auto at = program.output().find(question); at != std::string::npos;
                 at = program.output().find(question, at + 1))
                ++count;
            return count == static_cast<std::size_t>(attempt);
        };
        ASSERT_TRUE(program.runsUntil([&] { return asked("User name"); })) << program.output();
        program.type("bob\n");
        ASSERT_TRUE(program.runsUntil([&] { return asked("Password: ") && !program.echoes(); }))
            << program.output();
        program.type(password + "\n");
        ASSERT_TRUE(program.runsUntil([&] { return asked("keyring?"); })) << program.output();
        EXPECT_TRUE(program.echoes());
        program.type("\n");
    }

    std::string url = server.url(kSize, "auth=basic");
};

TEST_F(PasswordTest, TheTerminalIsAskedUntilTheServerIsContent) {
    Program program(home, arguments({url}), {.terminal = true});
    answer(program, 1, "geheim-1");
    answer(program, 2, "secret");
    EXPECT_EQ(program.status(), 0) << program.output();
    EXPECT_EQ(fileIsSample(file(), kSize), "");
    EXPECT_NE(program.output().find("http://127.0.0.1 asks for a user name"), std::string::npos)
        << program.output();
    for (const auto* password : {"geheim-1", "secret"})
        EXPECT_EQ(program.output().find(password), std::string::npos);
}

TEST_F(PasswordTest, CtrlCAtThePromptEndsItAndMendsTheTerminal) {
    for (const bool atPassword : {false, true}) {
        Program program(home, arguments({url}), {.terminal = true});
        ASSERT_TRUE(program.prints("User name"));
        if (atPassword) {
            program.type("bob\n");
            ASSERT_TRUE(program.runsUntil([&] { return !program.echoes(); }));
        }
        program.type("\x03");
        EXPECT_EQ(program.status(std::chrono::seconds(3)), 130) << program.output();
        EXPECT_TRUE(program.echoes());
        EXPECT_EQ(program.output().find("tarvo-get: http"), std::string::npos)
            << program.output(); // no failure
    }
    Program declined(home, arguments({url}), {.terminal = true});
    ASSERT_TRUE(declined.prints("User name"));
    declined.type("\x04");
    EXPECT_EQ(declined.status(), 1);
    EXPECT_NE(declined.output().find("The server asks for a user name and a password."), std::string::npos);
}

TEST_F(PasswordTest, WithoutATerminalItSaysWhatToDo) {
    Program program(home, arguments({"--json", url}));
    EXPECT_EQ(program.status(), 1);
    EXPECT_NE(program.problems().find("no terminal to ask on. Give them with --user"), std::string::npos)
        << program.problems();
    ASSERT_EQ(eventsOf(program).size(), 1u);
    EXPECT_EQ(eventsOf(program)[0]["code"].toInteger(), 5);
}

TEST_F(PasswordTest, UserAndPasswordCanBeGivenAlsoForABundle) {
    const std::string slow = server.url(kSize, "auth=basic&rate=50000");
    Program first(home, arguments({"--user", "bob:secret", "-x", "2", slow}));
    ASSERT_TRUE(first.prints("started")) << first.problems();
    EXPECT_EQ(first.commandLine().find("secret"), std::string::npos);
    EXPECT_NE(first.commandLine().find("bob:******"), std::string::npos);
    first.signal(SIGINT);
    ASSERT_EQ(first.status(), 130);
    EXPECT_EQ(contentOf(bundle() + "/progress").find("secret"), std::string::npos);
    Program second(home, arguments({"--user=bob:secret", bundle()}));
    EXPECT_EQ(second.status(), 0) << second.problems();
    EXPECT_EQ(fileIsSample(file(), kSize), "");
}

TEST_F(PasswordTest, OneInTheAddressIsToldNowhere) {
    const std::vector<std::string> watched{"--verbose", "--json", "--referer", "http://ann:secret@page/"};
    auto good = arguments(watched);
    good.push_back(withUser(server.url(kSize, "auth=basic&rate=100000"), "bob:secret"));
    Program works(home, good);
    ASSERT_TRUE(works.prints("started")) << works.problems();
    EXPECT_EQ(works.commandLine().find("secret"), std::string::npos);
    EXPECT_EQ(works.status(), 0);
    EXPECT_EQ(fileIsSample(file(), kSize), "");
    EXPECT_NE(attributesOf(file()).find("http://127.0.0.1"), std::string::npos) << attributesOf(file());
    EXPECT_EQ(attributesOf(file()).find("secret"), std::string::npos);

    auto bad = arguments(watched);
    for (const auto* knobs : {"auth=basic", "status=500", "spareprobe&cut=10"})
        bad.push_back(withUser(server.url(kSize, knobs, "other"), "eve:secret"));
    bad.push_back("ftp://bob:secret@127.0.0.1:1/x");
    Program fails(home, bad);
    EXPECT_EQ(fails.status(), 1);
    for (const Program* program : {&works, &fails}) {
        EXPECT_EQ(program->output().find("secret"), std::string::npos) << program->output();
        EXPECT_EQ(program->problems().find("secret"), std::string::npos) << program->problems();
    }
    int logs = 0;
    for (const auto& log : std::filesystem::directory_iterator(home.path("XDG_STATE_HOME/tarvo/logs"))) {
        ++logs;
        EXPECT_EQ(contentOf(log.path().string()).find("secret"), std::string::npos) << log.path();
    }
    EXPECT_GT(logs, 0);
    for (const HttpRequest& request : server.requests())
        EXPECT_EQ(request.header("referer").find("secret"), std::string::npos);
}

} // namespace tarvo::test
