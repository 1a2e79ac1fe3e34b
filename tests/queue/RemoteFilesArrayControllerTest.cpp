// Which jobs may enter the queue, how they are moved and replaced, which rows are shown and what is told of
// that.
#include "queue/RemoteFilesArrayController.h"

#include "QueueFixture.h"
#include "base/Localized.h"
#include "support/TurnUntil.h"

#include <functional>
#include <random>

namespace tarvo::test {

using Job = std::shared_ptr<RemoteFile>;

class RemoteFilesArrayControllerTest : public QueueFixture {
protected:
    std::shared_ptr<ScriptedJob> make(const std::string& name) const {
        return ScriptedJob::create(harness.environment, "http://127.0.0.1/" + name);
    }

    /// The names of the rows, one letter each.
    std::string rows() const {
        std::string names;
        for (const auto& job : queue.arrangedObjectsAsArray())
            names += job->fileName();
        return names;
    }

    void addAll(const std::string& names) {
        for (const char name : names)
            add(std::string(1, name), rf_state_ready);
    }

    void filterBy(std::string_view identifier) {
        const auto& all = JobFilter::all();
        queue.setFilter(*std::find_if(all.begin(), all.end(), [&](const JobFilter& filter) {
            return filter.identifier == identifier;
        }));
    }
};

TEST_F(RemoteFilesArrayControllerTest, ADuplicateIsRefusedAndNothingChanges) {
    addAll("abc");
    EXPECT_TRUE(queue.addRemoteFile(make("b")).error().is(ErrorDomain::Tarvo, 9000));
    const std::vector<std::shared_ptr<RemoteFile>> batch{make("a"), make("d"), make("c")};
    const auto added = queue.addRemoteFiles(batch);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().description, localizedCount("tr.err.duplicate-downloads", 2));
    EXPECT_EQ(rows(), "abcd");
    EXPECT_EQ(batch[0]->currentState(), rf_state_stopped);
    queue.removeRemoteFile(queue.contentAsArray()[1]);
    EXPECT_TRUE(queue.addRemoteFile(make("b")));
    EXPECT_EQ(rows(), "acdb");
}

TEST_F(RemoteFilesArrayControllerTest, JobsWithoutAnAddressAreNoDuplicatesOfEachOther) {
    for (const auto* name : {"x", "y"}) // bundles whose record can't be read
        EXPECT_TRUE(queue.addRemoteFile(harness.jobFromBundle(name)));
    EXPECT_EQ(queue.content().size(), 2u);
    EXPECT_FALSE(queue.addRemoteFile(queue.contentAsArray()[0]));
}

TEST_F(RemoteFilesArrayControllerTest, ALeavingJobIsStoppedAndStillThereWhenThatIsTold) {
    addAll("ab");
    const auto job = queue.contentAsArray()[0];
    int told = 0;
    auto observation =
        notifications.observe(RemoteFilesArrayController::kWillRemove, [&](const Notification& removal) {
            ++told;
            EXPECT_EQ(*removal.info<std::shared_ptr<RemoteFile>>("rf"), job);
            EXPECT_TRUE(queue.content().contains(*job));
            EXPECT_EQ(job->currentState(), rf_state_stopped);
        });
    queue.removeRemoteFile(job);
    EXPECT_EQ(told, 1);
    observation.reset();
    queue.removeRemoteFile(make("b")); // a stranger takes no other's place
    EXPECT_EQ(rows(), "b");
}

TEST_F(RemoteFilesArrayControllerTest, MovedRowsKeepTheirOrder) {
    addAll("0123");
    queue.moveObjectsInArrangedObjects({1, 3}, 0);
    EXPECT_EQ(rows(), "1302");
    queue.moveObjectsInArrangedObjects({1, 2}, 2); // into its own middle
    EXPECT_EQ(rows(), "1302");

    // Under a filter a row goes to its place among those that are shown.
    queue.contentAsArray()[1]->stop(); // "3"
    filterBy("pending");
    EXPECT_EQ(rows(), "102");
    queue.moveObjectsInArrangedObjects({2}, 1);
    EXPECT_EQ(rows(), "120");
    filterBy("all");
    EXPECT_EQ(rows(), "1320");
}

TEST_F(RemoteFilesArrayControllerTest, AReloadedJobKeepsItsRow) {
    addAll("abc");
    const auto old = std::static_pointer_cast<ScriptedJob>(queue.contentAsArray()[1]);
    old->save = [] { return failure(Error{"any", 1, "", ""}); }; // a save under fault stops no reload
    const auto fresh = queue.reloadRemoteFile(old);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(queue.contentAsArray()[1], *fresh);
    EXPECT_EQ(old->currentState(), rf_state_stopped);
    EXPECT_FALSE(queue.reloadRemoteFile(old)) << "it is no longer there";

    const auto next = std::static_pointer_cast<ScriptedJob>(*fresh);
    next->save = [] { return failure(Error{"any", 3, "disk", ""}); };
    EXPECT_EQ(queue.reloadRemoteFile(next).error().description, "disk");
    EXPECT_EQ(queue.contentAsArray()[1], next);
    next->save = [] { return Result<void>(); };
    next->makeCopy = [this] { return make("a"); }; // a replacement that is refused
    EXPECT_FALSE(queue.reloadRemoteFile(next));
    EXPECT_EQ(rows(), "ac");
}

/// A list that knows only what the signals of rows say, as a window's model does, and checks at each of them
/// what the rows are by then.
class Shadow {
public:
    explicit Shadow(RemoteFilesArrayController& queue) : m_queue(queue), rows(shown()) {
        using Queue = RemoteFilesArrayController;
        const auto expectOld = [this] { EXPECT_EQ(shown(), rows) << "something has changed untold"; };
        QObject::connect(&queue, &Queue::rowsAboutToBeInserted, &m_receiver, expectOld);
        QObject::connect(&queue, &Queue::rowsAboutToBeRemoved, &m_receiver, expectOld);
        QObject::connect(&queue, &Queue::rowsAboutToBeMoved, &m_receiver, expectOld);
        QObject::connect(&queue, &Queue::rowsAboutToBeReset, &m_receiver, expectOld);
        QObject::connect(&queue, &Queue::rowsInserted, &m_receiver, [this](int first, int last) {
            for (int row = first; row <= last; ++row)
                rows.insert(rows.begin() + row, m_queue.jobAt(row));
            expectTold();
        });
        QObject::connect(&queue, &Queue::rowsRemoved, &m_receiver, [this](int first, int last) {
            rows.erase(rows.begin() + first, rows.begin() + last + 1);
            expectTold();
        });
        QObject::connect(
            &queue, &Queue::rowsMoved, &m_receiver, [this](int first, int last, int destination) {
                const std::vector<Job> moved(rows.begin() + first, rows.begin() + last + 1);
                EXPECT_TRUE(destination < first || destination > last + 1) << "no move for a model";
                rows.insert(rows.begin() + destination, moved.begin(), moved.end());
                const int from = destination < first ? first + static_cast<int>(moved.size()) : first;
                rows.erase(rows.begin() + from, rows.begin() + from + static_cast<int>(moved.size()));
                expectTold();
            });
        QObject::connect(&queue, &Queue::rowReplaced, &m_receiver, [this](int row) {
            rows[static_cast<std::size_t>(row)] = m_queue.jobAt(row);
            expectTold();
        });
        QObject::connect(&queue, &Queue::rowsReset, &m_receiver, [this] {
            rows = shown();
            expectTold();
        });
    }

    std::vector<Job> shown() const { return m_queue.arrangedObjectsAsArray(); }

private:
    void expectTold() {
        ++told;
        EXPECT_EQ(shown(), rows);
    }

    RemoteFilesArrayController& m_queue;
    QObject m_receiver;

public:
    std::vector<Job> rows;
    int told = 0;
};

TEST_F(RemoteFilesArrayControllerTest, ABatchIsToldAsItsRanges) {
    Shadow shadow(queue);
    std::vector<Job> jobs;
    for (const char name : std::string("abcdefgh"))
        jobs.push_back(make(std::string(1, name)));
    EXPECT_TRUE(queue.addRemoteFiles(jobs));
    EXPECT_EQ(shadow.told, 1);
    queue.removeRemoteFiles({jobs[4], jobs[1], jobs[5], jobs[2]});
    EXPECT_EQ(shadow.told, 3);
    queue.moveObjectsInArrangedObjects({0, 1}, 3);
    queue.moveObjectsInArrangedObjects({3}, 3);
    EXPECT_EQ(shadow.told, 4) << "a row that stays where it is moves nothing";
    filterBy("pending");
    filterBy("pending");
    queue.removeRemoteFiles(queue.contentAsArray());
    EXPECT_EQ(shadow.told, 6);
}

/// Changes of every kind, the same ones at each run.
class ChangingRows : public RemoteFilesArrayControllerTest {
protected:
    int below(std::size_t limit) { return static_cast<int>(m_random() % std::max<std::size_t>(limit, 1)); }

    rf_state_t anyState() { return static_cast<rf_state_t>(below(rf_state_succeeded + 1)); }

    Job makeAny() {
        return ScriptedJob::create(harness.environment, "http://127.0.0.1/" + std::to_string(++m_made),
                                   anyState());
    }

    /// One in so many of the jobs in the queue.
    std::vector<Job> some(int one) {
        auto jobs = queue.contentAsArray();
        std::erase_if(jobs, [&](const Job&) { return below(one) != 0; });
        return jobs;
    }

    void addBatch() {
        auto batch = some(20); // refused, and stopped
        for (int i = below(9); i > 0; --i)
            batch.push_back(makeAny());
        (void)queue.addRemoteFiles(batch);
    }

    void replaceSome() {
        for (const auto& job : some(10)) {
            const auto fresh = below(8) == 0 ? queue.contentAsArray()[0] : makeAny(); // some are refused
            if (fresh != job)
                (void)queue.replaceRemoteFile(job, fresh);
        }
    }

    void moveSome() {
        std::set<int> moved;
        const auto count = static_cast<std::size_t>(queue.rowCount());
        for (int i = below(5); i > 0 && count > 0; --i)
            moved.insert(below(count));
        queue.moveObjectsInArrangedObjects(moved, below(count + 1));
    }

    /// Also what no row shows.
    void moveHidden() {
        const auto all = queue.contentAsArray();
        auto moved = some(3);
        const auto target = all.empty() ? nullptr : all[static_cast<std::size_t>(below(all.size()))];
        std::erase(moved, target);
        queue.moveInContent(moved, target);
    }

    void changeAnything() {
        const std::function<void()> changes[] = {
            [&] { (void)queue.addRemoteFile(makeAny()); },
            [&] { addBatch(); },
            [&] { queue.removeRemoteFiles(some(10)); },
            [&] {
                for (const auto& job : some(8))
                    std::static_pointer_cast<ScriptedJob>(job)->setCurrentState(anyState());
            },
            [&] { replaceSome(); },
            [&] { moveSome(); },
            [&] { moveHidden(); },
            [&] {
                queue.setFilter(JobFilter::all()[static_cast<std::size_t>(below(JobFilter::all().size()))]);
            },
            [&] { queue.setSearch(below(2) == 0 ? "" : std::to_string(below(10))); },
            [&] {
                for (const auto& job : some(8))
                    job->setOverridenFileName(std::to_string(below(100)));
            },
        };
        changes[below(std::size(changes))]();
    }

    /// Every row is found, and no job that is not shown.
    void checkRows(const std::vector<Job>& rows) {
        for (std::size_t row = 0; row < rows.size(); ++row)
            ASSERT_EQ(queue.rowOf(*rows[row]), static_cast<int>(row));
        const auto all = queue.contentAsArray();
        ASSERT_EQ(std::count_if(all.begin(), all.end(), [&](const Job& job) { return queue.rowOf(*job); }),
                  std::ssize(rows));
    }

private:
    std::mt19937 m_random{7};
    int m_made = 0;
};

TEST_F(ChangingRows, AreWhatTheSignalsTellOfThem) {
    Shadow shadow(queue);
    for (int i = 0; i < 4000 && !HasFailure(); ++i) {
        changeAnything();
        ASSERT_EQ(shadow.shown(), shadow.rows) << i;
        checkRows(shadow.rows);
    }
    filterBy("all");
    queue.setSearch("");
    EXPECT_EQ(shadow.rows, queue.contentAsArray());
    for (int i = 0; i < 100; ++i) { // far more than there is room between two ranks
        queue.moveObjectsInArrangedObjects({queue.rowCount() - 1}, 1);
        ASSERT_EQ(shadow.rows, queue.contentAsArray());
    }
    for (int state = rf_state_initializing; state <= rf_state_succeeded; ++state)
        EXPECT_EQ(queue.jobsInState(static_cast<rf_state_t>(state)),
                  std::count_if(shadow.rows.begin(), shadow.rows.end(),
                                [&](const Job& job) { return job->currentState() == state; }));
}

TEST_F(RemoteFilesArrayControllerTest, ASearchFindsWordsInNamesAndAddresses) {
    addAll("ab");
    queue.addRemoteFile(ScriptedJob::create(harness.environment, "http://user:pass@Host.example/Big.iso"));
    const auto found = [this](const std::string& text) {
        queue.setSearch(text);
        return queue.rowCount();
    };
    EXPECT_EQ(found("  ISO   host "), 1);
    EXPECT_EQ(found("pass"), 0) << "a password is not shown";
    EXPECT_EQ(found("http:"), 3);
    EXPECT_EQ(found("renamed"), 0);
    queue.contentAsArray()[1]->setOverridenFileName("Renamed.txt");
    EXPECT_EQ(rows(), "Renamed.txt");
    queue.contentAsArray()[1]->setOverridenFileName("c");
    EXPECT_EQ(queue.rowCount(), 0);
    EXPECT_EQ(found(""), 3);
}

TEST_F(RemoteFilesArrayControllerTest, ChangesAreToldTogetherAndOnlyWhileSomethingListens) {
    RemoteFilesArrayController quick(notifications, std::chrono::milliseconds(20));
    const auto job = make("a");
    const auto other = make("b");
    ASSERT_TRUE(quick.addRemoteFiles({job, other}));
    std::vector<std::size_t> told;
    auto listener = std::make_unique<QObject>();
    QObject::connect(&quick, &RemoteFilesArrayController::jobsChanged, listener.get(),
                     [&](const std::vector<Job>& jobs) { told.push_back(jobs.size()); });
    for (int i = 0; i < 50; ++i)
        Q_EMIT job->totalBytesDownloadedChanged();
    other->setCurrentState(rf_state_preparing);
    ASSERT_TRUE(turnUntil([&] { return !told.empty(); }));
    job->setFileSize(7);
    quick.removeRemoteFile(other); // and is no longer told
    const auto late = make("c");
    ASSERT_TRUE(quick.addRemoteFile(late));
    ASSERT_TRUE(turnUntil([&] { return told.size() == 2; }));
    Q_EMIT late->fileNameChanged();
    ASSERT_TRUE(turnUntil([&] { return told.size() == 3; }));
    EXPECT_EQ(told, (std::vector<std::size_t>{2, 1, 1}));
    listener.reset();
    Q_EMIT job->fileNameChanged();
    ASSERT_TRUE(turnUntil([&] { return !quick.gathersChanges(); }));
}

} // namespace tarvo::test
