// One program per folder: the second start on a folder finds it held and asks the first to show its window;
// a lock left by a program that was killed does not keep the folder from the next start.
#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>

#include "core/FolderLock.h"

class TestFolderLock : public QObject {
    Q_OBJECT
private slots:
    void secondStartAsksTheFirstToShow();
    void killedOwnerDoesNotBlock();
    void released();
};

void TestFolderLock::secondStartAsksTheFirstToShow()
{
    QTemporaryDir folder;
    core::FolderLock first(folder.path());
    QCOMPARE(first.acquire(), core::FolderLock::Outcome::Owner);
    QSignalSpy shown(&first, &core::FolderLock::showRequested);

    core::FolderLock second(folder.path());
    QCOMPARE(second.acquire(), core::FolderLock::Outcome::HeldByOther);
    QVERIFY(second.askOwnerToShow());
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 2000);
    // Each start asks once.
    QVERIFY(second.askOwnerToShow());
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 2000);

    // Another folder is another program's.
    QTemporaryDir other;
    core::FolderLock elsewhere(other.path());
    QCOMPARE(elsewhere.acquire(), core::FolderLock::Outcome::Owner);
}

void TestFolderLock::killedOwnerDoesNotBlock()
{
    QTemporaryDir folder;
    QProcess owner;
    owner.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), folder.path()});
    QVERIFY(owner.waitForReadyRead(5000));
    QCOMPARE(owner.readLine().trimmed(), QByteArray("held"));
    {
        core::FolderLock whileHeld(folder.path());
        QCOMPARE(whileHeld.acquire(), core::FolderLock::Outcome::HeldByOther);
    }
    // Killed: no chance to remove its lock file or its socket.
    ::kill(pid_t(owner.processId()), SIGKILL);
    QVERIFY(owner.waitForFinished(5000));
    QVERIFY(QFile::exists(folder.filePath(QStringLiteral(".quillmark.lock"))));

    core::FolderLock next(folder.path());
    QCOMPARE(next.acquire(), core::FolderLock::Outcome::Owner);
    QSignalSpy shown(&next, &core::FolderLock::showRequested);
    core::FolderLock second(folder.path());
    QCOMPARE(second.acquire(), core::FolderLock::Outcome::HeldByOther);
    QVERIFY(second.askOwnerToShow());
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 2000);
}

void TestFolderLock::released()
{
    QTemporaryDir folder;
    {
        core::FolderLock first(folder.path());
        QCOMPARE(first.acquire(), core::FolderLock::Outcome::Owner);
    }
    core::FolderLock again(folder.path());
    QCOMPARE(again.acquire(), core::FolderLock::Outcome::Owner);
    // Nobody listens on a folder without a program.
    QTemporaryDir empty;
    core::FolderLock asker(empty.path());
    QVERIFY(!asker.askOwnerToShow());
}

int main(int argc, char** argv)
{
    // The owner the kill test kills: holds the folder until it is killed.
    if (argc == 3 && qstrcmp(argv[1], "--hold") == 0) {
        QCoreApplication app(argc, argv);
        core::FolderLock lock(QString::fromLocal8Bit(argv[2]));
        if (lock.acquire() != core::FolderLock::Outcome::Owner)
            return 3;
        std::printf("held\n");
        std::fflush(stdout);
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    TestFolderLock test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_folderlock.moc"
