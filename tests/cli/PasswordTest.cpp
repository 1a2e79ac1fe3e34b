// Asking for passwords on a terminal, and keeping them out of everything that others can read.
#include "ProgramTest.h"
#include "support/Text.h"

#include <csignal>

namespace tarvo::test {

namespace {

constexpr std::int64_t kSize = 300'001;

std::string withUser(const std::string& url, const std::string& user) {
    return std::string(url).insert(url.find("://") + 3, user + "@");
}

} // namespace

class PasswordTest : public ProgramTest {
protected:
    /// Answers the prompt's three questions.
    static void answer(Program& program, int attempt, const std::string& password) {
        const auto asked = [&](const char* question) {
            return countOf(program.output(), question) == attempt;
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
    EXPECT_TRUE(has(program.output(), server.proxyUrl() + " asks for a user name"));
    for (const auto* password : {"geheim-1", "secret"})
        EXPECT_FALSE(has(program.output(), password));
}

TEST_F(PasswordTest, TheOthersGoOnWhileItIsAsked) {
    const std::string other = server.url(kSize, "rate=200000", "other.bin"); // 1.5 s
    Program program(home, arguments({"-x", "1", other, url}), {.terminal = true});
    ASSERT_TRUE(program.prints("User name"));
    program.type("bob\n");
    ASSERT_TRUE(program.prints("Password: "));
    ASSERT_TRUE(program.prints("finished " + file("other.bin"))) << program.output();
    ASSERT_TRUE(program.runsUntil([&] { return countOf(program.output(), "Password: ") == 2; }));
    const std::string asked = program.output().substr(program.output().find("Password: "));
    EXPECT_EQ(asked.find("Password: \r\nfinished "), 0u) << asked; // nothing was drawn over the question
    EXPECT_TRUE(asked.ends_with("\r\nPassword: ")) << asked;
    EXPECT_EQ(fileIsSample(file("other.bin"), kSize), "");
    program.type("secret\n");
    ASSERT_TRUE(program.prints("keyring?"));
    program.type("\n");
    EXPECT_EQ(program.status(), 0) << program.output();
    EXPECT_EQ(fileIsSample(file(), kSize), "");
}

TEST_F(PasswordTest, CtrlCAtThePromptSavesTheOthersAndMendsTheTerminal) {
    const std::string slow = server.url(kSize, "rate=20000", "slow.bin");
    Program program(home, arguments({"-x", "1", slow, url}), {.terminal = true});
    ASSERT_TRUE(program.prints("User name"));
    program.type("bob\n");
    ASSERT_TRUE(program.runsUntil([&] { return server.bytesSent() > 20'000 && !program.echoes(); }));
    program.type("\x03");
    EXPECT_EQ(program.status(std::chrono::seconds(3)), 130) << program.output();
    EXPECT_TRUE(program.echoes());
    EXPECT_FALSE(has(program.output(), "tarvo-get: http")); // no failure
    EXPECT_GT(savedBytes(bundle("slow.bin")), 10'000);
}

TEST_F(PasswordTest, TheSecondSignalMendsTheTerminalToo) {
    Program program(home, arguments({url}), {.terminal = true});
    ASSERT_TRUE(program.prints("User name"));
    program.type("bob\n");
    ASSERT_TRUE(program.runsUntil([&] { return !program.echoes(); }));
    program.signal(SIGSTOP); // so that both come before it has answered the first
    for (const int number : {SIGINT, SIGTERM, SIGCONT})
        program.signal(number);
    EXPECT_EQ(program.status(std::chrono::seconds(3)), 130);
    EXPECT_TRUE(program.echoes());
}

TEST_F(PasswordTest, WithoutATerminalItSaysWhatToDo) {
    Program program(home, arguments({"--json", url}));
    EXPECT_EQ(program.status(), 1);
    EXPECT_TRUE(has(program.problems(), "no terminal to ask on. Give them with --user"));
    EXPECT_TRUE(program.output().starts_with("{\"code\":5,")) << program.output();
    EXPECT_EQ(countOf(program.output(), "\n"), 2) << "and the summary";
}

TEST_F(PasswordTest, OneInTheAddressIsToldNowhere) {
    const std::vector<std::string> watched{"--verbose", "--json", "--referer", "http://ann:secret@page/"};
    auto good = arguments(watched);
    good.push_back(withUser(server.url(kSize, "auth=basic&rate=100000"), "bob:secret"));
    Program works(home, good);
    ASSERT_TRUE(works.prints("started")) << works.problems();
    EXPECT_FALSE(has(works.commandLine(), "secret"));
    EXPECT_EQ(works.status(), 0);
    EXPECT_EQ(fileIsSample(file(), kSize), "");

    auto bad = arguments(watched);
    for (const auto* knobs : {"auth=basic", "status=500", "spareprobe&cut=0"})
        bad.push_back(withUser(server.url(kSize, knobs, "other"), "eve:secret"));
    bad.push_back("ftp://bob:secret@127.0.0.1:1/x");
    Program fails(home, bad);
    EXPECT_EQ(fails.status(), 1);
    for (const Program* program : {&works, &fails}) {
        EXPECT_FALSE(has(program->output(), "secret"));
        EXPECT_FALSE(has(program->problems(), "secret"));
    }
    const std::string logs = contentOfAll(home.path("XDG_STATE_HOME/tarvo/logs"));
    EXPECT_FALSE(logs.empty() || has(logs, "secret"));
    for (const HttpRequest& request : server.requests())
        EXPECT_FALSE(has(request.header("referer"), "secret"));
}

} // namespace tarvo::test
