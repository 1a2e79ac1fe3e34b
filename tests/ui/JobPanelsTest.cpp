// The panels of the current row: they follow it, outlive a retry, and end what they have begun.
#include "ui/JobPanels.h"

#include <filesystem>

#include <QApplication>
#include <QListView>
#include <QTest>
#include <gtest/gtest.h>

#include "support/JobHarness.h"
#include "support/ScriptedJob.h"

namespace tarvo::test {

namespace {

class JobPanelsTest : public ::testing::Test {
protected:
    JobPanelsTest() {
        list->setModel(&rows);
        window.setCentralWidget(new QWidget);
        list->setParent(window.centralWidget());
        new JobPanels(queue, rows, *list, actions, harness.clock, window);
        window.resize(900, 600);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    std::shared_ptr<ScriptedJob> add(const std::string& url, rf_state_t state) {
        auto job = ScriptedJob::create(harness.environment, url, state);
        EXPECT_TRUE(queue.addRemoteFile(job));
        list->setCurrentIndex(rows.index(queue.rowCount() - 1));
        return job;
    }

    /// The texts of what has that accessible name and can be seen.
    QString shown(const char* name) const {
        for (const auto* label : window.findChildren<QLabel*>())
            if (label->accessibleName() == QLatin1String(name) && label->isVisible())
                return label->text();
        return {};
    }

    template <class Widget>
    Widget* visible(const QString& words) const {
        for (auto* widget : window.findChildren<Widget*>())
            if (widget->isVisible() && widget->text() == words)
                return widget;
        return nullptr;
    }

    QFrame* information() const { return window.findChild<QFrame*>(QStringLiteral("information")); }

    JobHarness harness;
    NotificationCenter notifications;
    RemoteFilesArrayController queue{notifications};
    RowsModel rows{queue, harness.clock};
    QMainWindow window;
    Actions actions{&window};
    QListView* list = new QListView;
};

} // namespace

TEST_F(JobPanelsTest, TheInformationFollowsTheRowAndOutlivesARetry) {
    const auto job = add("http://bob:secret@127.0.0.1/a.bin", rf_state_failed);
    job->shownError = Error::tarvo("It broke.", "Mend it.");
    actions.information->trigger();
    ASSERT_TRUE(information()->isVisible());
    EXPECT_EQ(shown("Address"), QStringLiteral("http://bob@127.0.0.1/a.bin"));
    EXPECT_EQ(shown("Last error"), QStringLiteral("It broke. Mend it."));
    const auto fresh = ScriptedJob::create(harness.environment, job->url()->absoluteString());
    fresh->attemptNumber = 7;
    ASSERT_TRUE(queue.replaceRemoteFile(job, fresh));
    ASSERT_TRUE(information()->isVisible());
    EXPECT_EQ(shown("Attempts"), QStringLiteral("7"));
    EXPECT_EQ(shown("Last error"), QString());
    add("http://127.0.0.1/b.bin", rf_state_initializing);
    EXPECT_EQ(shown("Address"), QStringLiteral("http://127.0.0.1/b.bin"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(information()->isVisible());
    actions.information->trigger();
    queue.removeRemoteFiles(queue.contentAsArray());
    EXPECT_FALSE(information()->isVisible()) << "there is no row any more";
}

TEST_F(JobPanelsTest, ChecksumsAreComputedCancelledAndCompared) {
    const auto job = add("http://127.0.0.1/a.bin", rf_state_succeeded);
    job->finalFile = harness.folder.write("a.bin", "");
    std::filesystem::resize_file(*job->finalFile, std::uintmax_t(4) << 30);
    actions.checksums->trigger();
    auto* cancel = visible<QPushButton>(QStringLiteral("Cancel"));
    ASSERT_TRUE(cancel);
    cancel->click();
    EXPECT_TRUE(visible<QLabel>(QStringLiteral("Cancelled.")));
    job->finalFile = harness.folder.write("abc", "abc");
    actions.checksums->trigger();
    ASSERT_TRUE(turnUntil([&] { return !visible<QPushButton>(QStringLiteral("Cancel")); }));
    auto* expected = information()->findChild<QPlainTextEdit*>();
    expected->setPlainText(QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_TRUE(visible<QLabel>(QStringLiteral("✓ Matches. The file's MD5 is the expected one.")));
    expected->setPlainText(QStringLiteral("md5:800150983cd24fb0d6963f7d28e17f72"));
    EXPECT_TRUE(visible<QLabel>(QStringLiteral("✗ Does not match. The file's MD5 is another one.")));
    const auto gone = add("http://127.0.0.1/gone", rf_state_succeeded);
    gone->finalFile = harness.folder.path("gone");
    actions.checksums->trigger();
    EXPECT_TRUE(turnUntil([&] {
        for (const auto* label : information()->findChildren<QLabel*>())
            if (label->text().contains(QString::fromStdString(*gone->finalFile)))
                return true;
        return false;
    })) << "a failed read is said";
}

TEST_F(JobPanelsTest, ThePreviewReadsOnlyWhileItCanBeSeen) {
    const auto job = add("http://127.0.0.1/a.txt", rf_state_succeeded);
    job->finalFile = harness.folder.write("a.txt", "words");
    auto* panel = window.findChild<QDockWidget*>(QStringLiteral("preview"));
    auto* text = panel->findChild<QPlainTextEdit*>();
    turnUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(text->toPlainText(), QString());
    actions.preview->setChecked(true);
    EXPECT_TRUE(turnUntil([&] { return text->toPlainText() == QStringLiteral("words"); }));
    panel->close();
    EXPECT_FALSE(actions.preview->isChecked());
}

} // namespace tarvo::test
