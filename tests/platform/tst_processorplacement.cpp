#include "platform/processorplacement.h"

#include <QtTest>

#include <sched.h>

namespace {

cpu_set_t processorsOf(pid_t process)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(process, sizeof set, &set);
    return set;
}

} // namespace

// A started program is moved off the processor its parent is on, never out of the parent's set.
class TestProcessorPlacement : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_own = processorsOf(0); }
    void cleanup() { sched_setaffinity(0, sizeof m_own, &m_own); }

    void startedProgramLeavesOurProcessor_data()
    {
        QTest::addColumn<bool>("confined"); // this process kept to the processor it is on
        QTest::newRow("every processor") << false;
        QTest::newRow("one processor") << true;
    }
    void startedProgramLeavesOurProcessor()
    {
        QFETCH(bool, confined);
        cpu_set_t parent = m_own;
        if (confined) {
            CPU_ZERO(&parent);
            CPU_SET(sched_getcpu(), &parent);
            QCOMPARE(sched_setaffinity(0, sizeof parent, &parent), 0);
        } else if (CPU_COUNT(&parent) < 2) {
            QSKIP("this machine lets the test use one processor only");
        }
        QProcess child;
        child.start("sleep", {"30"});
        QVERIFY(child.waitForStarted());
        platform::runBesideThisProcess(child.processId());
        const cpu_set_t placed = processorsOf(pid_t(child.processId()));
        child.kill();
        child.waitForFinished();

        // The processor left is whichever this process was on at the call: one of its own.
        cpu_set_t outside;
        CPU_XOR(&outside, &placed, &parent);
        QCOMPARE(CPU_COUNT(&outside), confined ? 0 : 1);
        cpu_set_t within;
        CPU_AND(&within, &placed, &parent);
        QVERIFY(CPU_EQUAL(&within, &placed));
    }

private:
    cpu_set_t m_own;
};

QTEST_GUILESS_MAIN(TestProcessorPlacement)
#include "tst_processorplacement.moc"
