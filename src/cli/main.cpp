#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

#include "cli/CliOptions.h"
#include "cli/CliRun.h"
#include "core/ServerRuntime.h"
#include "core/TextFile.h"

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const cli::Parsed parsed = cli::parseArguments(arguments, ::isatty(STDIN_FILENO) == 1);
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "quillmark-cli: %s\n", parsed.error.toLocal8Bit().constData());
        return cli::kUsage;
    }
    if (parsed.options.help) {
        std::fputs(cli::kUsageText, stdout);
        return 0;
    }
    if (parsed.options.version) {
        std::printf("quillmark-cli %s\n", QUILLMARK_VERSION);
        return 0;
    }
    // Under a file-size limit a log write that would pass it must fail and be told, not end the run.
    core::failWritesPastSizeLimit();
    QCoreApplication app(argc, argv);
    // The window program's name, so both find the same folder under ~/.config.
    QCoreApplication::setApplicationName(QStringLiteral("Quillmark"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLMARK_VERSION));
    // The window program runs the timed tasks; this run neither runs them nor rewrites their file.
    core::ServerRuntime::setTasksRunHere(false);
    cli::Run run(parsed.options);
    return run.exec();
}
