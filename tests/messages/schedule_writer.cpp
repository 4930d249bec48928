// Saves the schedule over and over until it is killed: the first version, one record appended to it, the
// second version, and again. Says "saving" once it has begun, then "b" before and "e" after each store
// call, so that the test can tell where the kill struck. Stops by itself after a while, so that it never
// outlives a test that failed to kill it.
#include <QElapsedTimer>
#include <QString>

#include <cstdio>

#include "ScheduleVersions.h"

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: schedule_writer <messages.txt>\n", stderr);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const core::MessTable first = scheduleVersions::first();
    const core::MessTable second = scheduleVersions::second();
    const core::MessRow appended = scheduleVersions::appended();

    const auto say = [](const char* line) {
        std::fputs(line, stdout);
        std::fflush(stdout);
    };
    say("saving\n");
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; round < 100000 && clock.elapsed() < 20000; ++round) {
        for (int step = 0; step < 3; ++step) {
            QString error;
            say("b\n");
            const bool saved = step == 0 ? core::saveMessFile(path, first, &error)
                : step == 1              ? core::appendMessRecord(path, appended, &error)
                                         : core::saveMessFile(path, second, &error);
            if (!saved) {
                std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
                return 1;
            }
            say("e\n");
        }
    }
    return 0;
}
